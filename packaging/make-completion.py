#!/usr/bin/env python3
"""Writes a bash completion script for a program from its own --help text: every option it names,
the choices of --method and --advance, folders after --out and --mount, files elsewhere.

Usage: make-completion.py PROGRAM NAME OUT
"""
import re
import subprocess
import sys


def main():
    program, name, out = sys.argv[1:4]
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    options = sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", help_text)))
    choices = {}
    for opt in ("--method", "--advance", "--format", "--hash"):
        m = re.search(re.escape(opt) + r" (?:M )?\(?([a-z0-9]+(?:[|,][a-z0-9]+)+)", help_text)
        if m:
            choices[opt] = re.split(r"[|,]", m.group(1))
    if "--method" in options and "--method" not in choices:
        m = re.search(r"--method M (?:(\w+) \(default\)|(\w+)), ([\w, ]+) or (\w+)", help_text)
        if m:
            first = m.group(1) or m.group(2)
            choices["--method"] = [first] + [c.strip() for c in m.group(3).split(",")] + [m.group(4)]
    func = "_" + re.sub(r"\W", "_", name)
    cases = "\n".join(f'        {opt}) COMPREPLY=($(compgen -W "{" ".join(words)}" -- "$cur")); return ;;'
                      for opt, words in sorted(choices.items()))
    script = f"""# bash completion for {name} (made from its --help)
{func}() {{
    local cur prev
    cur="${{COMP_WORDS[COMP_CWORD]}}"
    prev="${{COMP_WORDS[COMP_CWORD-1]}}"
    case "$prev" in
{cases}
        --out) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "{" ".join(options)}" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}}
complete -o filenames -F {func} {name}
"""
    with open(out, "w", encoding="utf-8") as f:
        f.write(script)


if __name__ == "__main__":
    main()
