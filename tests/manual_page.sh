#!/bin/sh
# SPDX-License-Identifier: MIT
# Reads the manual page as man shows it: without a warning, in a UTF-8 locale and in the C one,
# and with the sections that a console program's page has.
# Usage: tests/manual_page.sh PAGE
set -eu
page=$1
fail() {
    echo "manual_page: $*" >&2
    exit 1
}

# man-db runs its filters in a seccomp sandbox, which refuses the calls of a preloaded library
# that it does not expect (libfaketime's sem_open: the filters exit 127, and man 3);
# MAN_DISABLE_SECCOMP is man-db's own switch for that. The page is the project's own.
[ -z "${LD_PRELOAD:-}" ] || export MAN_DISABLE_SECCOMP=1
# In UTF-8, and in the C locale's ASCII, where groff must have a spelling of each Russian letter
# or it shows a blank and warns.
for locale in C.UTF-8 C; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
        fail "man cannot read the manual page in the $locale locale"
    [ -z "$warnings" ] || fail "man warns about the manual page in the $locale locale: $warnings"
done
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
    grep -q "^\.SH \"*$section\"*\$" "$page" || fail "the manual page has no $section"
done
echo "manual_page: man reads it without a warning in either locale, and it has every section"
