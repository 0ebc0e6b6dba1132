#!/usr/bin/env bash
# The editor's generated artwork and its manifest, FONTS.md.
#   scripts/fonts.sh stage [build-dir]  regenerate the assets into the tree
#                                       and rewrite their FONTS.md lines
#   scripts/fonts.sh check [build-dir]  regenerate into a temporary directory
#                                       and fail unless the committed assets
#                                       and FONTS.md match them byte for byte
# The generators (tools/artwork) must have been built in build-dir
# (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
build="${2:-$root/build}"
tools="$build/tools/artwork"
fonts="${LIBERATION_DIR:-/usr/share/fonts/truetype/liberation2}"
res="plugins/bass/thrumbo/editor/resources"
# store path, staged path, generator
assets=(
  "$res/thrumbo-dial.png|$res/assets/thrumbo-dial.png|dial"
  "$res/thrumbo-captions.gz|$res/assets/thrumbo-captions.gz|captions"
)

generate() {  # kind, output
  case "$1" in
    dial) "$tools/thrumbo-dialstrip" "$2" ;;
    captions) "$tools/thrumbo-captions" "$fonts/LiberationSans-Regular.ttf" "$fonts/LiberationSans-Bold.ttf" "$2" ;;
  esac
}

manifest_line() {  # file, store, staged
  printf '%s %s %s %s\n' "$(sha256sum "$1" | cut -d' ' -f1)" "$(stat -c %s "$1")" "$2" "$3"
}

# FONTS.md with the lines of our stores replaced (or appended) by "$@".
rewrite_manifest() {
  local out="$1"; shift
  local stores=()
  for a in "${assets[@]}"; do stores+=("${a%%|*}"); done
  awk -v list="${stores[*]}" 'BEGIN { n = split(list, s, " "); for (i = 1; i <= n; i++) skip[s[i]] = 1 }
       /^[[:space:]]*#/ || NF != 4 || !($3 in skip) { print }' "$root/FONTS.md" > "$out"
  printf '%s' "$*" >> "$out"
}

case "$mode" in
  stage)
    lines=""
    for a in "${assets[@]}"; do
      IFS='|' read -r store staged kind <<< "$a"
      generate "$kind" "$root/$staged"
      lines+="$(manifest_line "$root/$staged" "$store" "$staged")"$'\n'
    done
    tmp="$(mktemp)"
    rewrite_manifest "$tmp" "$lines"
    mv "$tmp" "$root/FONTS.md"
    ;;
  check)
    dir="$(mktemp -d)"
    trap 'rm -rf "$dir"' EXIT
    lines=""
    status=0
    for a in "${assets[@]}"; do
      IFS='|' read -r store staged kind <<< "$a"
      generate "$kind" "$dir/$kind"
      if ! cmp "$dir/$kind" "$root/$staged"; then
        echo "fonts.sh: $staged differs from what the generator makes; run scripts/fonts.sh stage" >&2
        status=1
      fi
      lines+="$(manifest_line "$dir/$kind" "$store" "$staged")"$'\n'
    done
    rewrite_manifest "$dir/FONTS.md" "$lines"
    if ! diff <(grep -v '^[[:space:]]*#' "$root/FONTS.md" | sort) <(grep -v '^[[:space:]]*#' "$dir/FONTS.md" | sort); then
      echo "fonts.sh: FONTS.md does not list the generated assets; run scripts/fonts.sh stage" >&2
      status=1
    fi
    exit "$status"
    ;;
  *)
    echo "usage: scripts/fonts.sh stage|check [build-dir]" >&2
    exit 2
    ;;
esac
