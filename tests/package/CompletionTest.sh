#!/usr/bin/env bash
# torvane-cli's bash completion, driven as bash drives it: COMP_WORDS and
# COMP_CWORD set, the function called, COMPREPLY compared. The port list
# comes from a torvane-cli stand-in that prints what `ports` prints.
#
#   tests/package/CompletionTest.sh [COMPLETION_FILE [TORVANE_CLI]]
#
# With a torvane-cli program, each command's options as its --help lists
# them must be the ones completed, those with a value (--log FILE) completed
# as values.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=packaging/torvane-cli.bash
. "${1:-$source_dir/packaging/torvane-cli.bash}"

torvane-cli() {
    [ "$1" = ports ] || return 2
    printf '%s\n' "COM33  FT232R USB UART  /dev/ttyUSB0  latency timer 1 ms" \
                  "COM65  MCP2221 USB-I2C/UART Combo  /dev/ttyACM0"
}

dir=$(mktemp -d "${TMPDIR:-/tmp}/torvane-completion.XXXXXX")
trap 'rm -rf "$dir"' EXIT
touch "$dir/ttyUSB0" "$dir/ttyUSB1" "$dir/runs.jsonl"
mkdir "$dir/logs"

failed=0
# check 'EXPECTED REPLIES' WORD... : the words after "torvane-cli", the last
# one being completed (empty for a new word).
check() {
    local expected=$1
    shift
    COMP_WORDS=(torvane-cli "$@")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    _torvane_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    got=${got% }
    if [ "$got" != "$expected" ]; then
        echo "completion of 'torvane-cli $*': got '$got', expected '$expected'" >&2
        failed=1
    fi
}

check "--help --version images info ports update" ""
check "update" "up"
check "--all --as --help --json --log --port --repeat --trace" update ""
check "--json" ports --j
check "--dev --help --json --sysfs" ports ""
check "--json" images --j
check "" info --j
# --port: the listed COM names, device paths, in every form of the option
check "/dev/ COM33 COM65" update --port ""
check "COM65" update --port COM6
check "$dir/ttyUSB0 $dir/ttyUSB1" update --port "$dir/tty"
check "/dev/ptmx" update --port /dev/ptm
check "COM33" update --port = COM3
check "/dev/ COM33 COM65" update --port =
check "$dir/ttyUSB0 $dir/ttyUSB1" update --port = "$dir/tty"
check "--port=COM33 --port=COM65" update --port=COM
check "--port=$dir/ttyUSB0 --port=$dir/ttyUSB1" update --all --port="$dir/tty"
# --log and the other values
check "$dir/runs.jsonl" update --log "$dir/r"
check "$dir/logs $dir/runs.jsonl $dir/ttyUSB0 $dir/ttyUSB1" update --log = "$dir/"
check "loader" update --as lo
check "--json" update --json --j
check "$dir/logs" ports --sysfs "$dir/"
# an option of another command takes nothing
check "" images --log ""

cli=${2:-}
if [ -n "$cli" ]; then
    for command in update ports images info; do
        help=$("$cli" "$command" --help) || { echo "$cli $command --help failed" >&2; failed=1; continue; }
        listed=$( (sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$help"; echo --help) | sort | tr '\n' ' ')
        completed=$(_torvane_cli_options "$command" | tr ' ' '\n' | sort | tr '\n' ' ')
        if [ "$listed" != "$completed" ]; then
            echo "$command: --help lists '$listed', the completion offers '$completed'" >&2
            failed=1
        fi
        for option in $listed; do
            if grep -q "^  $option [A-Z]" <<<"$help"; then
                _torvane_cli_takes_value "$option" || { echo "$command $option takes a value; it is not completed as one" >&2; failed=1; }
            elif _torvane_cli_takes_value "$option"; then
                echo "$command $option takes no value; it is completed as if it did" >&2
                failed=1
            fi
        done
    done
fi
exit $failed
