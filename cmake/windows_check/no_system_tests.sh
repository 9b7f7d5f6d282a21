#!/usr/bin/env bash
# The layers above the platform and the platform's headers are one source for every system:
# none of their files asks which system it is built for (a preprocessor test of _WIN32,
# __linux__, __MINGW32__, ...), base included. What differs between systems lives in a backend
# under src/platform/<name>/. Lists the lines that do and fails.
#   no_system_tests.sh SOURCE_DIR
set -euo pipefail
cd "$1/src"
files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(
  find . -maxdepth 1 -mindepth 1 -type d -not -name platform -print0 | xargs -0 -I{} find {} -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.inc' -o -name '*.h' \) -print0
  find platform -maxdepth 1 -type f -name '*.hpp' -print0)
pattern='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif|elifdef|elifndef)\b.*\b(_WIN32|_WIN64|__linux__|__linux|linux|__gnu_linux__|__unix__|__unix|__MINGW32__|__MINGW64__|__MINGW[A-Z0-9_]*|__CYGWIN__|_MSC_VER|__APPLE__|__MACH__|__FreeBSD__)\b'
if hits=$(grep -nE "$pattern" "${files[@]}"); then
  echo "$hits"
  echo "no_system_tests: the files above ask which system they are built for; move that behind the platform contract, into a backend"
  exit 1
fi
echo "no_system_tests: ${#files[@]} files above the platform, none tests the system"
