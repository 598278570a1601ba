# bash completion for torvane-cli

# The COM names the ports command lists, else the first of each kind.
_torvane_cli_com_names() {
    local names
    names=$(torvane-cli ports 2>/dev/null | awk '/^COM[0-9]+ /{print $1}')
    [ -n "$names" ] || names="COM1 COM33 COM65"
    printf '%s\n' $names
}

# Values of option $1 that begin with $2, one a line.
_torvane_cli_values() {
    local option=$1 value=$2 IFS=$' \t\n'
    case "$option" in
        --port)
            # A device path (/dev/ttyUSB0, /dev/serial/by-id/...) or a COM name.
            if [[ $value == */* ]]; then
                compgen -f -- "$value"
            else
                compgen -W "$(_torvane_cli_com_names)" -- "$value"
                [ -n "$value" ] || echo /dev/
            fi
            ;;
        --as) compgen -W "main loader upgrade" -- "$value" ;;
        --log) compgen -f -- "$value" ;;
        --sysfs|--dev) compgen -d -- "$value" ;;
    esac
}

# The options of each command that take a value, and all its options.
_torvane_cli_options() {
    case "$1" in
        update) echo "--port --all --repeat --as --trace --json --log --help" ;;
        ports) echo "--json --sysfs --dev --help" ;;
        images) echo "--json --help" ;;
        info) echo "--help" ;;
    esac
}
_torvane_cli_takes_value() {
    case "$1" in
        --port|--as|--log|--sysfs|--dev) return 0 ;;
    esac
    return 1
}

_torvane_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command option value prefix=
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "update info ports images --help --version" -- "$cur"))
        return
    fi
    command=${COMP_WORDS[1]}

    # The option whose value is being typed: "--log FILE", and "--log=FILE",
    # which bash splits into "--log" "=" "FILE" while '=' breaks words (as it
    # does by default) and leaves whole otherwise.
    if [ "$cur" = "=" ]; then
        option=$prev value=
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 3 ]; then
        option=${COMP_WORDS[COMP_CWORD-2]} value=$cur
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=} prefix=$option=
    elif _torvane_cli_takes_value "$prev"; then
        option=$prev value=$cur
    fi

    if [ -n "${option:-}" ]; then
        _torvane_cli_takes_value "$option" || return
        case " $(_torvane_cli_options "$command") " in
            *" $option "*) ;;
            *) return ;;
        esac
        local IFS=$'\n'
        COMPREPLY=($(_torvane_cli_values "$option" "$value"))
        # File names: directories get their slash, names are quoted.
        [ "$option" = --as ] || compopt -o filenames 2>/dev/null
        [ "$option" = --port ] && [[ $value != */* ]] && compopt +o filenames 2>/dev/null
        [ -n "$prefix" ] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        return
    fi
    COMPREPLY=($(compgen -W "$(_torvane_cli_options "$command")" -- "$cur"))
}
complete -F _torvane_cli torvane-cli
