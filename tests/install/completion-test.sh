#!/usr/bin/env bash
# Completes trelvo-cli command lines through bash-completion, as an interactive shell would,
# and checks what is offered. Skipped (77) without bash-completion.
#   completion-test.sh COMPLETION_FILE
set -uo pipefail
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion is not installed"; exit 77; }
# shellcheck disable=SC1090
source "$framework"
# Loaded the way bash-completion loads it: from inside a function.
load() { source "$1"; }
load "$1"

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export TRELVO_DATA_DIR=$data
ln -s /dev/null "$data/com7"
touch "$data/log.csv"
cd "$data" || exit 1

failures=0
# complete "LINE" EXPECTED... : every expected word is offered; "!WORD" must not be.
complete_line() {
    local line=$1
    shift
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _trelvo_cli trelvo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local offered=" ${COMPREPLY[*]} " want
    for want in "$@"; do
        if [[ $want == !* ]]; then
            [[ $offered == *" ${want#!} "* ]] || continue
            echo "FAIL '$line' offers ${want#!}: $offered"
        else
            [[ $offered == *" $want "* ]] && continue
            echo "FAIL '$line' lacks $want: $offered"
        fi
        failures=$((failures + 1))
    done
}

complete_line "trelvo-cli " ports scan poll configure dump find history help --version
complete_line "trelvo-cli po" poll ports !scan
complete_line "trelvo-cli help c" configure !--help
complete_line "trelvo-cli poll --" --port --passes --csv --append --db --station --timeout \
    --retries !--inertia !--report
complete_line "trelvo-cli configure --port COM3 --" --inertia --pulse-ticks --dead-time-ticks \
    --from --dry-run --report --station !--csv
complete_line "trelvo-cli history --" --db --station --port --since --until --unit !--link \
    !--report
complete_line "trelvo-cli find --" --timeout --link !--port
complete_line "trelvo-cli configure --report " log.csv !--port
complete_line "trelvo-cli poll --port " COM7 !--csv
complete_line "trelvo-cli poll --csv " log.csv - !--port
complete_line "trelvo-cli configure --inertia " !--port !--threshold
[ "$failures" -eq 0 ] && echo "all completions offered"
exit $((failures > 0))
