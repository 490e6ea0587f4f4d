/* hdd: nbdkit filter that makes every request take the time it would take
 * on one 7200 rpm hard disk with one head.  All exports of one nbdkit
 * process sit on that one disk, each at its own offset, and share the head.
 * vm.sh --disk hdd serves the virtual machine's system and swap disks
 * through it; check-disk.sh checks it.
 *
 * Build: cc -O2 -Wall -shared -fPIC -o hdd.so hdd.c -lm -lpthread
 * Run:   nbdkit -U SOCK --filter=./hdd.so file dir=DIR \
 *               hdd-place=disk.img:start hdd-place=swap.img:end \
 *               hdd-stats=FILE [hdd-kind=ssd] [hdd-dilate=K]
 *               [hdd-dilate-file=FILE]
 *
 * hdd-kind=ssd makes it a SATA SSD instead: no head to move, a fixed
 * access time for a request that does not follow the last one, a faster
 * transfer.  hdd-dilate=K stretches every time the disk charges K-fold, for
 * a guest whose processor runs K times slower than the PC it stands for;
 * the counters stay in the PC's seconds.  hdd-dilate-file=FILE holds a
 * factor that replaces it whenever the file changes, so that a run can
 * stretch only the part it measures.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <inttypes.h>
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>

#define NBDKIT_API_VERSION 2
#include <nbdkit-filter.h>

/* Media rate, bytes per second (150 MB/s). */
#define HDD_RATE 150e6
/* Half a revolution at 7200 rpm: mean rotational latency. */
#define HALF_REV (60.0 / 7200 / 2)
/* A SATA SSD: the interface's 500 MB/s and 0.1 ms for a request anywhere. */
#define SSD_RATE 500e6
#define SSD_ACCESS 0.1e-3
/* Seek time c + A*sqrt(x) + B*x ms, x = distance / disk size (Ruemmler &
 * Wilkes 1994, fitted as Lee & Katz do to three data-sheet figures:
 * single cylinder c = 0.8, full stroke 17, mean over all pairs 8.5 ms).
 * For x = |u - v| with u, v uniform on [0,1], x has density 2(1-x), so
 *   E[x] = 1/3,  E[sqrt x] = 2 (2/3 - 2/5) = 8/15.
 * Full stroke: c + A + B = 17            ->  A + B = 16.2
 * Mean:        c + 8A/15 + B/3 = 8.5     ->  8A + 5B = 115.5
 * Hence 3A = 115.5 - 5 * 16.2 = 34.5, A = 11.5, B = 4.7. */
#define SEEK_C 0.8e-3
#define SEEK_A 11.5e-3
#define SEEK_B 4.7e-3
/* A request that does not continue at the head waits this long (real time,
 * not disk time) for one that does: nbdkit's worker threads can hand
 * requests of one stream over out of order, and this host stalls threads
 * for milliseconds at times.  Its start is backdated to its arrival, and
 * any positioning costs more (4.97 ms), so the wait never delays its reply;
 * a stream that resumes within it goes first and the disk idles until
 * then. */
#define GRACE 4e-3
/* Past this wait the oldest request goes first, so a stream cannot starve
 * the other drive. */
#define MAX_WAIT 50e-3
/* Stats file is rewritten at most this often, and only after a change. */
#define STATS_PERIOD 10e-3
#define MAX_EXPORTS 16

struct counters {
  uint64_t reads, writes, read_bytes, write_bytes, seeks, flushes;
  double busy, seek;            /* seconds */
};

struct export {
  char *name;
  int at_end;                   /* placed at the end of the disk */
  uint64_t offset;              /* resolved in .prepare for at_end */
  int64_t size;                 /* 0 until a client opened it */
  struct counters c;
};

/* A request waiting for (or holding) the head. */
struct req {
  struct req *next;
  struct export *e;
  uint64_t pos, count;          /* absolute position on the disk */
  int write;
  double arrival, finish;
  int done;
  pthread_cond_t cond;
};

static uint64_t disk_size = 320000000000ULL;
static uint64_t readahead = 1048576;
static int ssd;
static double rate = HDD_RATE;
static double dilate = 1;
static const char *dilate_path;
static double dilate_checked = -INFINITY;
static const char *stats_path;

static struct export exports[MAX_EXPORTS];
static int n_exports;
static struct counters total;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t sched_cond;
static pthread_t sched_thread;
static int sched_running, stopping;
static struct req *queue;       /* arrival order */
static struct req *cur;         /* holds the head until cur->finish */

/* Disk state: all times on the monotonic clock, in seconds. */
static uint64_t head;           /* where the last request ended */
static double t_free;           /* the disk is busy until then */
static int ra_valid;            /* last request was a read: media reads on */
static double ra_pos, ra_time;  /* media had read up to ra_pos at ra_time */

static int dirty;
static double stats_due;

static double
now (void)
{
  struct timespec ts;
  clock_gettime (CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static struct timespec
to_ts (double t)
{
  struct timespec ts;
  ts.tv_sec = (time_t) t;
  ts.tv_nsec = (long) ((t - ts.tv_sec) * 1e9);
  if (ts.tv_nsec >= 1000000000) {
    ts.tv_sec++;
    ts.tv_nsec -= 1000000000;
  }
  return ts;
}

static struct export *
find_export (const char *name, int create)
{
  int i;

  for (i = 0; i < n_exports; i++)
    if (strcmp (exports[i].name, name) == 0)
      return &exports[i];
  if (!create)
    return NULL;
  if (n_exports == MAX_EXPORTS) {
    nbdkit_error ("hdd: more than %d exports", MAX_EXPORTS);
    return NULL;
  }
  exports[n_exports].name = strdup (name);
  if (exports[n_exports].name == NULL) {
    nbdkit_error ("strdup: %m");
    return NULL;
  }
  return &exports[n_exports++];
}

static int
hdd_config (nbdkit_next_config *next, nbdkit_backend *nxdata,
            const char *key, const char *value)
{
  int64_t r;

  if (strcmp (key, "hdd-size") == 0 || strcmp (key, "hdd-readahead") == 0) {
    r = nbdkit_parse_size (value);
    if (r == -1)
      return -1;
    if (key[4] == 's')
      disk_size = r;
    else
      readahead = r;
    return 0;
  }
  if (strcmp (key, "hdd-kind") == 0) {
    ssd = strcmp (value, "ssd") == 0;
    if (!ssd && strcmp (value, "hdd") != 0) {
      nbdkit_error ("hdd-kind: expected hdd or ssd, got %s", value);
      return -1;
    }
    /* An SSD's reads need no time to come round, so nothing to read ahead. */
    rate = ssd ? SSD_RATE : HDD_RATE;
    if (ssd)
      readahead = 0;
    return 0;
  }
  if (strcmp (key, "hdd-dilate") == 0) {
    if (sscanf (value, "%lf", &dilate) != 1 || !(dilate >= 1)) {
      nbdkit_error ("hdd-dilate: expected a factor of 1 or more, got %s", value);
      return -1;
    }
    return 0;
  }
  if (strcmp (key, "hdd-dilate-file") == 0) {
    dilate_path = value;
    return 0;
  }
  if (strcmp (key, "hdd-stats") == 0) {
    stats_path = value;
    return 0;
  }
  if (strcmp (key, "hdd-place") == 0) {
    /* NAME:start, NAME:end or NAME:BYTE-OFFSET; the name may hold ':'. */
    const char *colon = strrchr (value, ':');
    char *name;
    struct export *e;

    if (colon == NULL || colon == value) {
      nbdkit_error ("hdd-place: expected NAME:start|end|OFFSET, got %s", value);
      return -1;
    }
    name = strndup (value, colon - value);
    if (name == NULL) {
      nbdkit_error ("strndup: %m");
      return -1;
    }
    e = find_export (name, 1);
    free (name);
    if (e == NULL)
      return -1;
    e->at_end = strcmp (colon + 1, "end") == 0;
    if (!e->at_end && strcmp (colon + 1, "start") != 0) {
      r = nbdkit_parse_size (colon + 1);
      if (r == -1)
        return -1;
      e->offset = r;
    }
    return 0;
  }
  return next (nxdata, key, value);
}

#define hdd_config_help \
  "hdd-size=BYTES            Disk size (default 320000000000).\n" \
  "hdd-place=NAME:WHERE      Put export NAME at start, end or a byte offset\n" \
  "                          (repeatable; unlisted exports sit at 0).\n" \
  "hdd-readahead=BYTES       Drive read-ahead after a read (default 1M).\n" \
  "hdd-kind=hdd|ssd          A 7200 rpm disk (default) or a SATA SSD.\n" \
  "hdd-dilate=K              Every time the disk charges, K times (1).\n" \
  "hdd-dilate-file=FILE      K from this file instead, read as it changes.\n" \
  "hdd-stats=FILE            Counters, rewritten at most every 10 ms."

/* Positioning time from the head to pos: seek plus mean rotational wait. */
static double
position_time (uint64_t pos)
{
  double x = fabs ((double) pos - (double) head) / (double) disk_size;

  if (ssd)
    return SSD_ACCESS;
  return SEEK_C + SEEK_A * sqrt (x) + SEEK_B * x + HALF_REV;
}

static void
add (struct counters *c, const struct req *r, double busy, double pos)
{
  if (r->write) {
    c->writes++;
    c->write_bytes += r->count;
  }
  else {
    c->reads++;
    c->read_bytes += r->count;
  }
  c->busy += busy;
  c->seek += pos;
  if (pos > 0)
    c->seeks++;
}

/* The factor from hdd-dilate-file, looked at no more often than the
 * counters are written: the host switches it between a boot's parts. */
static void
update_dilate (double t)
{
  FILE *f;
  double k;

  if (dilate_path == NULL || t < dilate_checked + STATS_PERIOD)
    return;
  dilate_checked = t;
  f = fopen (dilate_path, "r");
  if (f == NULL)
    return;
  if (fscanf (f, "%lf", &k) == 1 && k >= 1)
    dilate = k;
  fclose (f);
}

/* Give the head to r: decide when it finishes and move the disk on.
 * Costs are in the PC's seconds; the clock runs dilate times slower. */
static void
serve (struct req *r)
{
  double start = fmax (r->arrival, t_free), pos = 0, xfer;
  double end = (double) (r->pos + r->count);

  update_dilate (start);
  if (r->pos != head) {
    pos = position_time (r->pos);
    ra_valid = 0;
  }
  if (!r->write && ra_valid) {
    /* Since the last read the media went on reading into the buffer, up
     * to readahead bytes past what the host has taken. */
    double media = fmin (ra_pos + (start - ra_time) / dilate * rate,
                         (double) head + readahead);
    xfer = end > media ? (end - media) / rate : 0;
    ra_pos = fmax (media, end);
  }
  else {
    xfer = r->count / rate;
    ra_pos = end;
  }
  r->finish = start + (pos + xfer) * dilate;
  ra_time = r->finish;
  ra_valid = !r->write;
  head = r->pos + r->count;
  t_free = r->finish;

  /* Busy counts the media time of the bytes even where read-ahead
   * fetched them while the disk was idle. */
  add (&r->e->c, r, pos + r->count / rate, pos);
  add (&total, r, pos + r->count / rate, pos);
  dirty = 1;
}

static int
preceded (const struct req *r)
{
  const struct req *q;

  for (q = queue; q; q = q->next)
    if (q->pos + q->count == r->pos)
      return 1;
  return 0;
}

/* Which queued request gets the free head now, or NULL and when to look
 * again. */
static struct req *
pick (double t, double *wake)
{
  struct req *r;
  double ready;

  if (queue == NULL)
    return NULL;
  if (t - queue->arrival >= MAX_WAIT)
    return queue;
  for (r = queue; r; r = r->next)
    if (r->pos == head)
      return r;
  /* The oldest that no queued request leads up to, so a burst of one
   * stream that arrived out of order starts at its beginning.  The wait
   * restarts when an earlier part of the burst arrives. */
  for (r = queue; r && preceded (r); r = r->next)
    ;
  if (r == NULL)
    r = queue;
  /* An SSD's false seek costs less than the wait would. */
  ready = fmax (t_free, r->arrival) + (ssd ? 0 : GRACE);
  if (t < ready) {
    *wake = ready;
    return NULL;
  }
  return r;
}

static void
unlink_req (struct req *r)
{
  struct req **p;

  for (p = &queue; *p != r; p = &(*p)->next)
    ;
  *p = r->next;
}

static void
print_counters (FILE *f, const struct counters *c)
{
  fprintf (f, " reads=%" PRIu64 " writes=%" PRIu64
           " read_bytes=%" PRIu64 " write_bytes=%" PRIu64
           " seeks=%" PRIu64 " busy_s=%.6f seek_s=%.6f flushes=%" PRIu64 "\n",
           c->reads, c->writes, c->read_bytes, c->write_bytes,
           c->seeks, c->busy, c->seek, c->flushes);
}

/* Called with the lock held; drops it while writing.  Written to a temporary
 * file and renamed, so a reader always sees one whole snapshot.  One line
 * per export opened so far, then the total. */
static int
write_stats (void)
{
  struct export snap[MAX_EXPORTS];
  struct counters tot = total;
  int i, n = n_exports, ok = 0;
  char tmp[4096];
  FILE *f;

  memcpy (snap, exports, sizeof snap);
  dirty = 0;
  stats_due = now () + STATS_PERIOD;
  if (stats_path == NULL)
    return 0;
  pthread_mutex_unlock (&lock);

  snprintf (tmp, sizeof tmp, "%s.tmp", stats_path);
  f = fopen (tmp, "w");
  if (f) {
    for (i = 0; i < n; i++) {
      if (snap[i].size == 0)
        continue;
      fprintf (f, "export=%s offset=%" PRIu64 " size=%" PRIi64,
               snap[i].name, snap[i].offset, snap[i].size);
      print_counters (f, &snap[i].c);
    }
    fprintf (f, "total");
    print_counters (f, &tot);
    ok = fclose (f) == 0 && rename (tmp, stats_path) == 0;
  }
  if (!ok)
    nbdkit_debug ("hdd: writing %s: %m", stats_path);

  pthread_mutex_lock (&lock);
  return ok ? 0 : -1;
}

/* The one thread that keeps time: it hands the head out and wakes each
 * request's thread at its modelled finish. */
static void *
scheduler (void *arg)
{
  /* The default 50 us timer slack would make every reply that much later. */
  prctl (PR_SET_TIMERSLACK, 1UL);
  pthread_mutex_lock (&lock);
  while (!stopping) {
    double t = now (), wake = INFINITY;

    if (cur && t >= cur->finish) {
      cur->done = 1;
      pthread_cond_signal (&cur->cond);
      cur = NULL;
    }
    if (cur)
      wake = cur->finish;
    else if ((cur = pick (t, &wake)) != NULL) {
      unlink_req (cur);
      serve (cur);
      continue;
    }
    if (dirty) {
      if (t >= stats_due) {
        write_stats ();
        continue;
      }
      wake = fmin (wake, stats_due);
    }
    if (isinf (wake))
      pthread_cond_wait (&sched_cond, &lock);
    else {
      struct timespec ts = to_ts (wake);
      pthread_cond_timedwait (&sched_cond, &lock, &ts);
    }
  }
  pthread_mutex_unlock (&lock);
  return NULL;
}

static int
hdd_after_fork (nbdkit_backend *backend)
{
  pthread_condattr_t attr;
  int err;

  /* Fail early on a bad path; readers also get a file before any request. */
  pthread_mutex_lock (&lock);
  err = write_stats ();
  pthread_mutex_unlock (&lock);
  if (err) {
    nbdkit_error ("hdd-stats: cannot write %s", stats_path);
    return -1;
  }
  pthread_condattr_init (&attr);
  pthread_condattr_setclock (&attr, CLOCK_MONOTONIC);
  pthread_cond_init (&sched_cond, &attr);
  pthread_condattr_destroy (&attr);
  err = pthread_create (&sched_thread, NULL, scheduler, NULL);
  if (err) {
    errno = err;
    nbdkit_error ("pthread_create: %m");
    return -1;
  }
  sched_running = 1;
  return 0;
}

static void
hdd_unload (void)
{
  int i;

  if (sched_running) {
    pthread_mutex_lock (&lock);
    stopping = 1;
    pthread_cond_signal (&sched_cond);
    pthread_mutex_unlock (&lock);
    pthread_join (sched_thread, NULL);
    pthread_mutex_lock (&lock);
    write_stats ();
    pthread_mutex_unlock (&lock);
  }
  for (i = 0; i < n_exports; i++)
    free (exports[i].name);
}

static void *
hdd_open (nbdkit_next_open *next, nbdkit_context *context,
          int readonly, const char *exportname, int is_tls)
{
  struct export *e;

  if (next (context, readonly, exportname) == -1)
    return NULL;
  pthread_mutex_lock (&lock);
  e = find_export (exportname, 1);
  pthread_mutex_unlock (&lock);
  return e;
}

static int
hdd_prepare (nbdkit_next *next, void *handle, int readonly)
{
  struct export *e = handle;
  int64_t size = next->get_size (next);

  if (size == -1)
    return -1;
  if ((uint64_t) size > disk_size ||
      (!e->at_end && e->offset > disk_size - size)) {
    nbdkit_error ("hdd: export %s (%" PRIi64 " bytes) does not fit on the "
                  "%" PRIu64 "-byte disk", e->name, size, disk_size);
    return -1;
  }
  pthread_mutex_lock (&lock);
  if (e->at_end)
    e->offset = disk_size - size;
  e->size = size;
  dirty = 1;
  pthread_cond_signal (&sched_cond);
  pthread_mutex_unlock (&lock);
  nbdkit_debug ("hdd: export %s at %" PRIu64 "..%" PRIu64,
                e->name, e->offset, e->offset + size);
  return 0;
}

/* Queue first, then do the host I/O while the request waits for the head;
 * the disk's clock is virtual, so waking late never shifts it. */
static void
enqueue (struct export *e, uint64_t offset, uint32_t count, int write,
         struct req *r)
{
  r->next = NULL;
  r->e = e;
  r->count = count;
  r->write = write;
  r->done = 0;
  pthread_cond_init (&r->cond, NULL);
  pthread_mutex_lock (&lock);
  r->pos = e->offset + offset;
  r->arrival = now ();
  {
    struct req **p = &queue;
    while (*p)
      p = &(*p)->next;
    *p = r;
  }
  /* While a request holds the head the scheduler wakes at its finish
   * anyway. */
  if (cur == NULL)
    pthread_cond_signal (&sched_cond);
  pthread_mutex_unlock (&lock);
}

static void
wait_done (struct req *r)
{
  pthread_mutex_lock (&lock);
  while (!r->done)
    pthread_cond_wait (&r->cond, &lock);
  pthread_mutex_unlock (&lock);
  pthread_cond_destroy (&r->cond);
}

static int
hdd_pread (nbdkit_next *next, void *handle, void *buf, uint32_t count,
           uint64_t offset, uint32_t flags, int *err)
{
  struct req r;
  int ret;

  enqueue (handle, offset, count, 0, &r);
  ret = next->pread (next, buf, count, offset, flags, err);
  wait_done (&r);
  return ret;
}

static int
hdd_pwrite (nbdkit_next *next, void *handle, const void *buf, uint32_t count,
            uint64_t offset, uint32_t flags, int *err)
{
  struct req r;
  int ret;

  enqueue (handle, offset, count, 1, &r);
  ret = next->pwrite (next, buf, count, offset, flags, err);
  wait_done (&r);
  return ret;
}

/* Zeroing writes the media like any write. */
static int
hdd_zero (nbdkit_next *next, void *handle, uint32_t count, uint64_t offset,
          uint32_t flags, int *err)
{
  struct req r;
  int ret;

  enqueue (handle, offset, count, 1, &r);
  ret = next->zero (next, count, offset, flags, err);
  wait_done (&r);
  return ret;
}

/* Writes are modelled as reaching the media, so a flush costs no disk time
 * (the host's own fsync still happens). */
static int
hdd_flush (nbdkit_next *next, void *handle, uint32_t flags, int *err)
{
  struct export *e = handle;

  pthread_mutex_lock (&lock);
  e->c.flushes++;
  total.flushes++;
  dirty = 1;
  pthread_cond_signal (&sched_cond);
  pthread_mutex_unlock (&lock);
  return next->flush (next, flags, err);
}

static int
hdd_is_rotational (nbdkit_next *next, void *handle)
{
  return 1;
}

/* Zeroing is as slow as writing here. */
static int
hdd_can_fast_zero (nbdkit_next *next, void *handle)
{
  return 0;
}

static struct nbdkit_filter filter = {
  .name = "hdd",
  .longname = "nbdkit hard disk timing filter",
  .config = hdd_config,
  .config_help = hdd_config_help,
  .after_fork = hdd_after_fork,
  .unload = hdd_unload,
  .open = hdd_open,
  .prepare = hdd_prepare,
  .is_rotational = hdd_is_rotational,
  .can_fast_zero = hdd_can_fast_zero,
  .pread = hdd_pread,
  .pwrite = hdd_pwrite,
  .zero = hdd_zero,
  .flush = hdd_flush,
};

NBDKIT_REGISTER_FILTER (filter)
