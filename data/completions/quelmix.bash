# bash completion for quelmix
_quelmix() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local globals="--port --trace --data-dir --chip --card --no-snapshot --gbpack --yes -y --quiet -q --verbose -v
                 --log --json --demo --help -h --version --man"
  case $prev in
    --port)
      local ports="sim 0x378 0x278" dev
      for dev in /dev/parport[0-9]*; do [ -e "$dev" ] && ports+=" $dev"; done
      COMPREPLY=($(compgen -W "$ports" -- "$cur"))
      return ;;
    --chip) COMPREPLY=($(compgen -W "4Mb 16Mb none" -- "$cur")); return ;;
    --data-dir|--card) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --trace|--log|--gbpack) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --bank) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15" -- "$cur")); return ;;
  esac
  # The command so far: the first one or two words that are not options or their values.
  local i word command=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --port|--trace|--data-dir|--chip|--card|--gbpack|--log|--bank) ((i++)) ;;
      -*) ;;
      *) command+=("$word") ;;
    esac
  done
  if [[ $cur == -* ]]; then
    local own=""
    case "${command[*]}" in
      backup*) own="--chip-size" ;;
      "erase sram"*) own="--bank" ;;
      "sram save"*|"sram load"*) own="--bank --game-size" ;;
      build*) own="--flash --force" ;;
      flash*) own="--force" ;;
    esac
    COMPREPLY=($(compgen -W "$globals $own" -- "$cur"))
    return
  fi
  case ${#command[@]} in
    0) COMPREPLY=($(compgen -W "check flash backup erase sram header scan build diagnose verify" -- "$cur")) ;;
    1)
      case ${command[0]} in
        erase) COMPREPLY=($(compgen -W "flash sram" -- "$cur")) ;;
        sram) COMPREPLY=($(compgen -W "save load" -- "$cur")) ;;
        scan|verify) COMPREPLY=($(compgen -d -- "$cur")) ;;
        check|diagnose) ;;
        *) COMPREPLY=($(compgen -f -- "$cur")) ;;
      esac ;;
    *) COMPREPLY=($(compgen -f -- "$cur")) ;;
  esac
}
complete -o filenames -o bashdefault -F _quelmix quelmix
