# Sourced by run.sh in the virtual machine (vm.sh copies it beside it as
# wine.sh): the settings for the Wine prefix that vm.sh made, a display, and
# the prefix brought up to date; its server is left to exit, so that what
# runs next starts Wine as a player's click does. Makes nothing lasting;
# about 20 s under TCG.
export WINEPREFIX=/root/.wine WINEDEBUG=-all DISPLAY=:1
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
Xvfb :1 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X1 ] && break; sleep 0.1; done
wine wineboot -u </dev/null >/dev/null 2>&1
wineserver -w
