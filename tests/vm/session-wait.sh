# Sourced by the machine's session scripts, which feed hmihost commands and
# read its answers from a file: waits until FILE holds at least COUNT lines
# that begin with PREFIX, looking TRIES times, PAUSE seconds apart; then the
# caller's fail() says which read got no answer.
#   await_answers FILE PREFIX COUNT TRIES PAUSE
await_answers() {
    await_n=0
    until [ "$(grep -c "^$2" "$1")" -ge "$3" ]; do
        await_n=$((await_n + 1))
        [ $await_n -lt "$4" ] || fail "no answer to read $3"
        sleep "$5"
    done
}
