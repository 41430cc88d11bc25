/*
 * qirtcli_scanner_tables.h: the two tables of a getopt_long scan, the
 * short-option string and the long-option list, made from a table of option
 * rows when the tool is compiled, so that the rows are their one source.
 *
 * A row type gives, beside itself (argument-dependent lookup finds them):
 *   constexpr struct option longOptionOf(const Row &row);  its long option
 *   constexpr bool hasShortForm(const Row &row);           whether its letter is a short option too
 */
#ifndef QIRTCLI_SCANNER_TABLES_H
#define QIRTCLI_SCANNER_TABLES_H

#include <getopt.h>
#include <stddef.h>

template <size_t N> struct ScannerTables {
    char shortOptions[2 * N + 1];
    struct option longOptions[N + 1];
};

template <typename Row, size_t N> constexpr ScannerTables<N> buildScannerTables(const Row (&rows)[N])
{
    ScannerTables<N> tables{};
    size_t at = 0;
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

#endif /* QIRTCLI_SCANNER_TABLES_H */
