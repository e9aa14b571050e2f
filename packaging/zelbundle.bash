# bash completion for zelbundle: its commands, each command's options, bundles (.bun) where a
# bundle goes, WAV files (.wav) for pack and replace, directories for extract -o and -C, JSON files
# for --manifest. Installed as
# share/bash-completion/completions/zelbundle, where bash-completion loads it when first needed.
# The options are those of `zelbundle COMMAND --help` (the tests compare them).

_zelbundle()
{
    local cur prev words cword split
    _init_completion -s || return

    # The command: the first word after the program that is not an option.
    local command='' i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            list | extract | test | pack | replace)
                command=${words[i]}
                break
                ;;
            -*) ;;
            *) break ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'list extract test pack replace' -- "$cur"))
        fi
        return
    fi

    case $prev in
        -o | --output | -C)
            case $command in
                extract) _filedir -d ;;
                pack | replace) _filedir bun ;;
            esac
            return
            ;;
        --manifest)
            _filedir json
            return
            ;;
        --rename | --max-output | -j | --threads)
            return
            ;;
    esac
    $split && return

    local options
    case $command in
        list) options='--long -1 --tsv --json --threads --help --version' ;;
        extract) options='--output -C --names --manifest --strict-wav --force --skip-existing
            --max-output --quiet --verbose --threads --help --version' ;;
        test) options='--threads --help --version' ;;
        pack) options='--output --manifest --match --rename --force --quiet --verbose --threads --help --version' ;;
        replace) options='--output --match --rename --force --quiet --verbose --threads --help --version' ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    case $command in
        list | extract | test) _filedir bun ;;
        pack) _filedir wav ;;
        replace)
            # The bundle first, then ENTRY=SOUND pairs: a sound file after the '='.
            if [[ $cur == *=* ]]; then
                local entry=${cur%%=*}
                cur=${cur#*=}
                _filedir wav
                COMPREPLY=("${COMPREPLY[@]/#/$entry=}")
            else
                _filedir bun
            fi
            ;;
    esac
} &&
    complete -F _zelbundle zelbundle
