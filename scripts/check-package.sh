#!/usr/bin/env bash
# check-package.sh [BUILD_DIR]: builds the Debian package in BUILD_DIR (configuring a release build
# there first if it has none) and checks it: the file list, the control fields and Depends, the
# desktop entry and metainfo validators, the icons, the manual page, and the packaged binary
# itself, run from the extracted package. Then the README's install commands as printed: the
# release build without tests in build-release, its package, the stripped install into ~/.local
# (HOME is a scratch folder here) and the uninstall. Works as root and without a display.
# Exits non-zero when any check fails; every check prints one line. JOBS sets the build's jobs.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
jobs=${JOBS:-$(nproc)}

failures=0
ok() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMIX_BUILD_TESTS=OFF >/dev/null ||
    die "cannot configure $build"
fi
cmake --build "$build" -j"$jobs" >/dev/null || die "build failed in $build"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)
deb="$build/quelmix_${version}_${arch}.deb"
rm -f "$build"/quelmix_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || die "cpack failed; see $build/cpack.log"
[ -f "$deb" ] || die "cpack made no $(basename "$deb")"
ok "built $deb"

# Stripped, as CPACK_STRIP_FILES asks: the debugging symbols are most of an unstripped binary.
stripped() { file -b "$1" | grep -q ', stripped'; }

# --- file list ---
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expect_file() {
  if grep -qxE "$1" <<<"$listing"; then ok "contains $2"; else fail "package lacks $2"; fi
}
expect_file './usr/bin/quelmix' /usr/bin/quelmix
expect_file './usr/share/applications/quelmix\.desktop' /usr/share/applications/quelmix.desktop
expect_file './usr/share/metainfo/io\.github\.quelmix\.Quelmix\.metainfo\.xml' \
  /usr/share/metainfo/io.github.quelmix.Quelmix.metainfo.xml
expect_file './usr/share/man/man1/quelmix\.1(\.gz)?' "/usr/share/man/man1/quelmix.1 (from quelmix --man)"
expect_file './usr/share/doc/quelmix/copyright' /usr/share/doc/quelmix/copyright
expect_file './usr/share/doc/quelmix/changelog(\.gz)?' /usr/share/doc/quelmix/changelog.gz
expect_file './usr/share/icons/hicolor/scalable/apps/quelmix\.svg' "the scalable icon"
expect_file './usr/share/bash-completion/completions/quelmix' "the bash completion"
expect_file './usr/share/zsh/vendor-completions/_quelmix' "the zsh completion, where Debian's zsh looks"
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do
  expect_file "./usr/share/icons/hicolor/${s}x${s}/apps/quelmix\.png" "the ${s}x${s} icon"
done
if grep -qE '^\./usr/(bin/(test_|render_icons)|lib|include)' <<<"$listing"; then
  fail "package carries build or test files: $(grep -E '^\./usr/(bin/(test_|render_icons)|lib|include)' <<<"$listing" | tr '\n' ' ')"
fi

# --- control fields ---
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local value
  value=$(field "$1")
  if [ "$value" = "$2" ]; then ok "$1: $value"; else fail "$1 is '$value', expected '$2'"; fi
}
expect_field Package quelmix
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section utils
[ -n "$(field Maintainer)" ] && ok "Maintainer: $(field Maintainer)" || fail "no Maintainer field"
[ -n "$(field Description)" ] && ok "Description: $(field Description | head -1)" || fail "no Description"
depends=$(field Depends)
for lib in libqt6core6 libqt6gui6 libqt6widgets6; do
  if grep -qE "(^|[ ,|])$lib([ (,]|$)" <<<"$depends"; then ok "Depends names $lib"; else fail "Depends lacks $lib: $depends"; fi
done
if grep -qE '(^|[ ,])qt6-qpa-plugins([ (,]|$)' <<<"$(field Recommends), $depends"; then
  ok "qt6-qpa-plugins is recommended"
else
  fail "neither Depends nor Recommends names qt6-qpa-plugins"
fi
if grep -qE '(^|[ ,])bash-completion([ (,]|$)' <<<"$(field Recommends)"; then
  ok "bash-completion is recommended"
else
  fail "Recommends does not name bash-completion: $(field Recommends)"
fi
if command -v apt-get >/dev/null; then
  if apt-get install --simulate --no-install-recommends "$(realpath "$deb")" >"$build/apt-simulate.log" 2>&1; then
    ok "apt-get can install it (simulated)"
  else
    fail "apt-get cannot install it: $(tail -3 "$build/apt-simulate.log" | tr '\n' ' ')"
  fi
fi

if command -v lintian >/dev/null; then
  if out=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1); then
    ok "lintian finds no error${out:+ ($(grep -c '^[WI]:' <<<"$out") warnings or notes)}"
  else
    fail "lintian: $(grep '^E:' <<<"$out" | tr '\n' ' ')"
  fi
fi

# --- the extracted package ---
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x failed"

desktop="$root/usr/share/applications/quelmix.desktop"
if command -v desktop-file-validate >/dev/null; then
  if out=$(desktop-file-validate "$desktop" 2>&1) && ! grep -q 'error:' <<<"$out"; then
    ok "desktop-file-validate"
  else
    fail "desktop-file-validate: $out"
  fi
else
  echo "skip: desktop-file-validate not installed (desktop-file-utils)"
fi
for key in 'Name=Quelmix' 'Exec=quelmix %F' 'Icon=quelmix' 'Terminal=false' 'Categories=Utility;Emulator;' \
  'MimeType=application/x-gameboy-rom;application/x-gameboy-color-rom;'; do
  grep -qxF "$key" "$desktop" || fail "desktop entry lacks $key"
done

metainfo="$root/usr/share/metainfo/io.github.quelmix.Quelmix.metainfo.xml"
if command -v appstreamcli >/dev/null; then
  if out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then ok "appstreamcli validate"; else fail "appstreamcli validate: $out"; fi
else
  echo "skip: appstreamcli not installed (appstream)"
fi
grep -q "<release version=\"$version\"" "$metainfo" && ok "metainfo names release $version" ||
  fail "metainfo has no release $version"

if command -v file >/dev/null; then
  for s in "${sizes[@]}"; do
    png="$root/usr/share/icons/hicolor/${s}x${s}/apps/quelmix.png"
    [ -f "$png" ] || continue
    file -b "$png" | grep -q "PNG image data, $s x $s," || fail "${s}x${s} icon is $(file -b "$png")"
  done
  ok "icons have their sizes"
fi

man=$(ls "$root"/usr/share/man/man1/quelmix.1* 2>/dev/null | head -1)
if [ -n "$man" ]; then
  if { case "$man" in *.gz) gzip -dc "$man" ;; *) cat "$man" ;; esac; } | grep -q '^\.TH '; then
    ok "manual page has a .TH header"
  else
    fail "manual page $man is not roff"
  fi
fi

# The packaged binary from its extracted root: no display, no Qt platform to fall back on, so a
# binary that tried to open its window fails at once instead of showing one.
home=$(mktemp -d)
trap 'rm -rf "$root" "$home"' EXIT
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb HOME="$home" \
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  timeout 30 "$root/usr/bin/quelmix" --version 2>&1)
rc=$?
if [ $rc -eq 0 ] && grep -qF "Quelmix V$version" <<<"$out"; then
  ok "usr/bin/quelmix --version: $(head -1 <<<"$out")"
elif grep -q 'could not connect to display' <<<"$out"; then
  fail "usr/bin/quelmix --version is not handled: the binary tried to open its window"
else
  fail "usr/bin/quelmix --version (exit $rc) printed: $(head -3 <<<"$out" | tr '\n' ' ')"
fi
extra=$(ls -A "$root/usr/bin" | grep -vx quelmix)
[ -z "$extra" ] || fail "the packaged binary wrote beside itself: $extra"
if command -v file >/dev/null; then
  stripped "$root/usr/bin/quelmix" && ok "usr/bin/quelmix is stripped" || fail "usr/bin/quelmix is not stripped"
fi

# --- the README's install commands, as printed ---
# The lines of the README's code block after "<!-- NAME -->".
readme_block() {
  awk -v marker="<!-- $1 -->" '
    $0 == marker { on = 1; next }
    on && /^    / { sub(/^    /, ""); print; started = 1; next }
    on && (started || NF) { exit }
  ' README.md
}
run_readme_line() {
  echo "run:  $1"
  (export HOME="$scratch_home"; eval "$1") >>"$build/readme-install.log" 2>&1
}
release=build-release
scratch_home=$(mktemp -d)
trap 'rm -rf "$root" "$home" "$scratch_home"' EXIT
# A manifest of the user's own install from build-release stays theirs.
kept_manifest=""
if [ -f "$release/install_manifest.txt" ]; then
  kept_manifest=$(mktemp)
  cp "$release/install_manifest.txt" "$kept_manifest"
fi
: >"$build/readme-install.log"
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
mapfile -t build_lines < <(readme_block install-build)
mapfile -t install_lines < <(readme_block install-local)
mapfile -t uninstall_lines < <(readme_block uninstall-local)
[ ${#build_lines[@]} -gt 0 ] && [ ${#install_lines[@]} -gt 0 ] && [ ${#uninstall_lines[@]} -gt 0 ] ||
  fail "README.md lacks one of its install-build, install-local and uninstall-local blocks"
readme_ok=1
for line in "${build_lines[@]}"; do
  case "$line" in
    sudo\ apt-get\ install\ *)
      # Not run here; the package it names must be the one the lines before made.
      named=${line#sudo apt-get install }
      if [ -f "$named" ]; then ok "the README's package $named was built"; else fail "the README installs $named, which the lines before did not make"; fi
      if [ -f "$named" ] && command -v file >/dev/null; then
        unpacked=$(mktemp -d)
        dpkg-deb -x "$named" "$unpacked" && stripped "$unpacked/usr/bin/quelmix" && ok "its usr/bin/quelmix is stripped" ||
          fail "the README's package has no stripped usr/bin/quelmix"
        rm -rf "$unpacked"
      fi ;;
    *) run_readme_line "$line" || { fail "the README's line failed: $line (see $build/readme-install.log)"; readme_ok=0; } ;;
  esac
done
if [ $readme_ok -eq 1 ]; then
  cache="$release/CMakeCache.txt"
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" && ok "$release is a release build" || fail "$release is not a release build"
  grep -qx 'QUELMIX_BUILD_TESTS:BOOL=OFF' "$cache" && [ ! -d "$release/tests" ] && ok "$release holds no tests" ||
    fail "$release builds the tests"
  for line in "${install_lines[@]}"; do run_readme_line "$line" || fail "the README's line failed: $line"; done
  prefix="$scratch_home/.local"
  installed=$(cd "$prefix" 2>/dev/null && find . -type f | sort)
  grep -qx './bin/quelmix' <<<"$installed" && ok "the local install has bin/quelmix" || fail "the local install has no bin/quelmix"
  if command -v file >/dev/null; then
    stripped "$prefix/bin/quelmix" && ok "the local install's bin/quelmix is stripped" ||
      fail "the local install's bin/quelmix is not stripped"
  fi
  listed=$(sed "s#^$prefix#.#" "$release/install_manifest.txt" | sort)
  [ "$installed" = "$listed" ] && ok "install_manifest.txt lists every installed file" ||
    fail "install_manifest.txt and the installed files differ: $(diff <(echo "$listed") <(echo "$installed") | tr '\n' ' ')"
  for line in "${uninstall_lines[@]}"; do run_readme_line "$line" || fail "the README's line failed: $line"; done
  left=$(find "$prefix" -type f 2>/dev/null)
  [ -z "$left" ] && ok "the README's uninstall removes every installed file" ||
    fail "the README's uninstall leaves: $(tr '\n' ' ' <<<"$left")"
fi
if [ -n "$kept_manifest" ]; then
  cp "$kept_manifest" "$release/install_manifest.txt"
  rm -f "$kept_manifest"
else
  rm -f "$release/install_manifest.txt"
fi

if [ $failures -ne 0 ]; then
  echo "check-package: $failures check(s) failed"
  exit 1
fi
echo "check-package: all checks passed for $(basename "$deb")"
