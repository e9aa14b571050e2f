# bash completion for zelbundle: its commands, each command's options, bundles (.bun) where a
# bundle goes, the sound files that libsndfile reads (and folders) for pack and replace, the sound
# after the '=' of replace's ENTRY=SOUND, the entry names and indices of the bundle named on the
# line (zelbundle list -1), directories for extract -o and -C, JSON files for --manifest.
# Installed as
# share/bash-completion/completions/zelbundle, where bash-completion loads it when first needed.
# The options are those of `zelbundle COMMAND --help` (the tests compare them).

_zelbundle()
{
    local cur prev words cword split
    _init_completion -s || return
    # The extensions of the sound files libsndfile reads.
    local sounds='wav|wave|bwf|flac|aif|aiff|aifc|ogg|oga|opus|mp3|au|snd|caf|w64|rf64|voc|sf|ircam|paf|svx|8svx|nist|sph|sd2|htk|xi|pvf|avr|wve|mat|sds|mpc'

    # The command: the first word after the program that is not an option.
    local command='' i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            list | extract | test | pack | replace | diff)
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
            COMPREPLY=($(compgen -W 'list extract test pack replace diff' -- "$cur"))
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
        test) options='--quiet --threads --help --version' ;;
        pack) options='--output --manifest --match --rename --force --quiet --verbose --dry-run --threads
            --help --version' ;;
        replace) options='--output --match --rename --force --quiet --verbose --dry-run --threads --help
            --version' ;;
        diff) options='--quiet --verbose --help --version' ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # The bundle named on the line: the first operand, a .bun file (extract: zelmusic.bun by
    # default).
    local bundle='' operands=0
    for ((i = i + 1; i < cword; i++)); do
        case ${words[i]} in
            -o | --output | -C | --manifest | --rename | --max-output | -j | --threads) ((i++)) ;;
            -*) ;;
            *)
                ((operands++))
                [[ -z $bundle && ${words[i]} == *.bun ]] && bundle=${words[i]}
                ;;
        esac
    done
    [[ -z $bundle && $command == extract && -f zelmusic.bun ]] && bundle=zelmusic.bun

    case $command in
        list | test) _filedir bun ;;
        diff) ((operands < 2)) && _filedir bun ;;
        extract)
            _filedir bun
            [[ -n $bundle ]] && _zelbundle_entries "$bundle" ''
            ;;
        pack) _filedir "$sounds" ;;
        replace)
            # The bundle first, then ENTRY=SOUND pairs or a folder.
            if [[ $cur == *=* ]]; then
                # A sound file after the '='. Readline completes the part after the '=' only when
                # '=' breaks words (as it does by default), else the whole word.
                local entry=${cur%%=*}
                cur=${cur#*=}
                _filedir "$sounds"
                [[ $COMP_WORDBREAKS == *=* ]] || COMPREPLY=("${COMPREPLY[@]/#/$entry=}")
            elif ((operands == 0)); then
                _filedir bun
            else
                _filedir -d
                [[ -n $bundle ]] && _zelbundle_entries "$bundle" '='
            fi
            ;;
    esac
}

# Adds to COMPREPLY the entries of the bundle $1 that $cur starts, as the program that is being
# completed (${words[0]}) lists them: their names (the files of extract --names without ".wav"),
# or their indices when $cur is digits; each followed by $2 (with no space after an '=').
_zelbundle_entries()
{
    local names count
    names=$("${words[0]}" list -1 "$1" 2>/dev/null) || return
    if [[ $cur =~ ^[0-9]+$ ]]; then
        count=$(wc -l <<<"$names")
        COMPREPLY+=($(compgen -W "$(seq 0 $((count - 1)))" -- "$cur"))
    else
        COMPREPLY+=($(compgen -W "$(sed 's/\.wav$//' <<<"$names")" -- "$cur"))
    fi
    if [[ -n $2 ]]; then
        local k
        for k in "${!COMPREPLY[@]}"; do
            [[ -d ${COMPREPLY[k]} ]] || COMPREPLY[k]+=$2
        done
        compopt -o nospace 2>/dev/null
    fi
} &&
    complete -F _zelbundle zelbundle
