# Sourced first by the screenshot tools, with their arguments: runs the tool again inside a
# desktop of its own (see tests/e2e/desktop-lib.sh) with the programs of build/, and sets `top`,
# the top of the tree, where the pictures go.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$top/tests/e2e/desktop-lib.sh"
inside_desktop "$@"
kelvams="$top/build/server/KelvamS" kelvamc="$top/build/client/KelvamC"
