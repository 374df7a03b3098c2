# Bash completion of bramel and its subcommands (mux, info, tree, extract, repair).

_bramel_mux() {
    local cur=$1 prev=$2
    case $prev in
        -o|--output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --chapters)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --split)
            COMPREPLY=($(compgen -W 'size: duration: timestamps: chapters:all chapters: frames:' -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        --title|--split-max-files|--language|--track-name|--default-track-flag|--sync|-a|-d|-s|\
        --audio-tracks|--video-tracks|--subtitle-tracks)
            return ;;
    esac
    case $cur in
        --progress=*)
            COMPREPLY=($(compgen -W '--progress=machine --progress=human' -- "$cur"))
            return ;;
        -*)
            COMPREPLY=($(compgen -W '-o --output --title --split --split-max-files --chapters
                --verify --yes --print-script --progress=machine --help --language --track-name
                --default-track-flag --sync -a -d -s -A -D -S --audio-tracks --video-tracks
                --subtitle-tracks --no-audio --no-video --no-subtitles --no-chapters --' -- "$cur"))
            return ;;
        +*)
            COMPREPLY=($(compgen -f -P + -- "${cur#+}"))
            return ;;
    esac
    COMPREPLY=($(compgen -f -- "$cur"))
}

_bramel() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    # "--progress=" arrives as three words where "=" breaks words.
    if [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD-2]} == --progress ]]; then
        COMPREPLY=($(compgen -W 'machine human' -- "$cur"))
        return
    fi
    if [[ $COMP_CWORD -eq 1 && $cur != -* ]]; then
        COMPREPLY=($(compgen -W 'mux info tree extract repair' -- "$cur") $(compgen -f -- "$cur"))
        return
    fi
    case ${COMP_WORDS[1]} in
        mux)
            _bramel_mux "$cur" "$prev"
            return ;;
        info|tree)
            if [[ $cur == -* ]]; then
                if [[ ${COMP_WORDS[1]} == info ]]; then
                    COMPREPLY=($(compgen -W '--json -o --yes' -- "$cur"))
                else
                    COMPREPLY=($(compgen -W '-o --yes' -- "$cur"))
                fi
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return ;;
        extract)
            # FILE, then ID:OUT pairs
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--yes' -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return ;;
        repair)
            case $prev in
                --fps|--uspf|--nspf) return ;;
                --flags)
                    COMPREPLY=($(compgen -W 'HASINDEX MUSTUSEINDEX ISINTERLEAVED TRUSTCKTYPE
                        WASCAPTUREFILE COPYRIGHTED none' -- "$cur"))
                    return ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--durations --usperframe --totalframes --fps --uspf --nspf
                    --flags -n --dry-run' -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--yes --verify --progress=machine --debug --help --version --' -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -o filenames -F _bramel bramel
