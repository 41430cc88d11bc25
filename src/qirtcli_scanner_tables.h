/*
 * qirtcli_scanner_tables.h: the two tables of a getopt_long scan, the
 * short-option string and the long-option list, made from a table of option
 * rows when the tool is compiled, so that the rows are their one source; and
 * the step of every scan on the one shared scanner, nextOption.
 *
 * A row type gives, beside itself (argument-dependent lookup finds them):
 *   constexpr struct option longOptionOf(const Row &row);  its long option
 *   constexpr bool hasShortForm(const Row &row);           whether its letter is a short option too
 */
#ifndef QIRTCLI_SCANNER_TABLES_H
#define QIRTCLI_SCANNER_TABLES_H

#include <getopt.h>
#include <stddef.h>

/*
 * The short-option string starts with '-': the scanner then hands back every
 * word that is not an option in its place, as kNonOptionWord, and nextOption
 * skips it. Without it the scanner would skip such words itself, but with
 * POSIXLY_CORRECT in the environment it would end the scan at the first one.
 * The '-' is the scanner's mark for that, not an option letter.
 */
constexpr char kInOrderMark = '-';
constexpr int kNonOptionWord = 1;

template <size_t N> struct ScannerTables {
    char shortOptions[1 + 2 * N + 1];
    struct option longOptions[N + 1];
};

template <typename Row, size_t N> constexpr ScannerTables<N> buildScannerTables(const Row (&rows)[N])
{
    ScannerTables<N> tables{};
    size_t at = 0;
    tables.shortOptions[at++] = kInOrderMark;
    for (size_t i = 0; i < N; i++) {
        tables.longOptions[i] = longOptionOf(rows[i]);
        if (hasShortForm(rows[i])) {
            tables.shortOptions[at++] = static_cast<char>(tables.longOptions[i].val);
            if (tables.longOptions[i].has_arg == required_argument) {
                tables.shortOptions[at++] = ':';
            }
        }
    }
    return tables;
}

/*
 * The next option of a scan: what getopt_long returns for it (its letter, or
 * '?' with the scanner's diagnostic), words that are not options skipped; -1
 * at the end of the options, the end of the line or "--". At the end the
 * position is put at the end of the line, so that a scan that goes on from
 * the shared position (the ECN options after their parameters, the main
 * options after -E) finds nothing more: the words after "--" are no option of
 * any scan.
 */
inline int nextOption(int argc, char **argv, const char *shortOptions, const struct option *longOptions)
{
    for (;;) {
        const int letter = getopt_long(argc, argv, shortOptions, longOptions, nullptr);
        if (letter == kNonOptionWord) {
            continue;
        }
        if (letter == -1) {
            optind = argc;
        }
        return letter;
    }
}

#endif /* QIRTCLI_SCANNER_TABLES_H */
