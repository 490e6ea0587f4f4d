# Sourced by the test scripts; makes nothing. check MESSAGE CONDITION evaluates CONDITION
# and prints MESSAGE when it fails; the script ends with its count line:
#   echo "$passed passed, $failed failed"
passed=0 failed=0
check() {
    if eval "$2"; then
        passed=$((passed + 1))
    else
        echo "$1"
        failed=$((failed + 1))
    fi
}
