# Bash completion for enccheck: its options, a file after --list, --since,
# --passwords and --exclude-from, the usual extensions after -e, and paths.
_enccheck()
{
	local cur prev
	cur=${COMP_WORDS[COMP_CWORD]}
	prev=${COMP_WORDS[COMP_CWORD - 1]}
	case $prev in
	--list | --since | --passwords | --exclude-from)
		COMPREPLY=($(compgen -f -- "$cur"))
		return
		;;
	-j | --jobs)
		COMPREPLY=($(compgen -W "1 2 4 8 16 32 64 128 256" -- "$cur"))
		return
		;;
	-e | --extension)
		COMPREPLY=($(compgen -W "xls xlt xla doc dot ppt pps pot xlsx xlsm xlsb xltx xltm xlam docx docm dotx dotm
			pptx pptm ppsx ppsm potx potm ods ots odt ott odp otp odg otg zip pdf 7z rar" -- "$cur"))
		return
		;;
	-E | --exclude | -d | --max-depth)
		COMPREPLY=()
		return
		;;
	esac
	if [[ $cur == -* ]]; then
		COMPREPLY=($(compgen -W "-a --all-files -e --extension -E --exclude --exclude-from
			-d --max-depth -x --one-file-system -L --follow -z --archives --list -0 --null -l --names --json --csv
			--encrypted-only -q --quiet -j --jobs --locked --progress --summary --since --passwords
			--show-passwords -h --help --version" -- "$cur"))
		return
	fi
	COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _enccheck enccheck
