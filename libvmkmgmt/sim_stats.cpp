/*
 * sim_stats.cpp: the driver's interrupt coalescing, its named ring
 * counters and its text about the active RX queues of an uplink.
 *
 * The embedded default: adaptive RX coalescing, a hundred counters (the
 * uplink's totals, error and flow-control counters, then eight counters for
 * each of eight rings) and a text with one line per active RX queue. Values
 * differ by the uplink's place in the list. A request for an uplink the
 * driver does not list answers VMK_NOT_FOUND in the Param record's status.
 *
 * A scenario changes any record through the callbacks' "fields" (names as
 * in the records: "strings" is a list of names, "counters" a list of
 * numbers); GET_RX_QUEUES_STATS takes its text from "text" or "textHex",
 * repeated "textRepeat" times (default 1, at most 2^32); a text of 65536 bytes or more
 * fills the buffer without a terminator.
 */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "sim_driver.h"

namespace sim {

namespace {

/* ---- Field tables -------------------------------------------------------- */

typedef qirt_en_MgmtIFUplinkCoalesceParams Coalesce;

const FieldDesc kCoalesceFields[] = {
    SIM_FIELD(Coalesce, pktRateLow, F_U32),   SIM_FIELD(Coalesce, pktRateHigh, F_U32),
    SIM_FIELD(Coalesce, rxUsecsLow, F_U32),   SIM_FIELD(Coalesce, rxFramesLow, F_U32),
    SIM_FIELD(Coalesce, rxUsecsHigh, F_U32),  SIM_FIELD(Coalesce, rxFramesHigh, F_U32),
    SIM_FIELD(Coalesce, txUsecsLow, F_U32),   SIM_FIELD(Coalesce, txFramesLow, F_U32),
    SIM_FIELD(Coalesce, txUsecsHigh, F_U32),  SIM_FIELD(Coalesce, txFramesHigh, F_U32),
    SIM_FIELD(Coalesce, rxUsecs, F_U32),      SIM_FIELD(Coalesce, rxMaxFrames, F_U32),
    SIM_FIELD(Coalesce, txUsecs, F_U32),      SIM_FIELD(Coalesce, txMaxFrames, F_U32),
    SIM_FIELD(Coalesce, useAdaptiveRx, F_U8), SIM_FIELD(Coalesce, useAdaptiveTx, F_U8),
    SIM_FIELD(Coalesce, reserved, F_U16),     SIM_FIELD(Coalesce, rateSampleInterval, F_U32),
};

const FieldDesc kStatCountFields[] = {
    SIM_FIELD(qirt_en_MgmtIFStatCount, actualSize, F_U32),
};

const FieldDesc kStatStringsFields[] = {
    SIM_FIELD(qirt_en_MgmtIFStatStrings, actualSize, F_U32),
    SIM_ARRAY(qirt_en_MgmtIFStatStrings, strings, F_CHARS_ARRAY, nullptr),
};

const FieldDesc kStatCountersFields[] = {
    SIM_FIELD(qirt_en_MgmtIFStatCounters, actualSize, F_U32),
    SIM_WORDS(qirt_en_MgmtIFStatCounters, counters, F_U64_ARRAY),
};

const char *const kRxQueuesStatsKeys[] = {"text", "textHex", "textRepeat", nullptr};

/* ---- The default adapter ------------------------------------------------- */

const unsigned kRings = 8;
/* The adapter's RX queues per port; the first kRings are active, one ring each. */
const unsigned kRxQueues = 16;

struct Counter {
    std::string name;
    uint64_t value;
};

/* Packets of one RX ring since the driver loaded; RSS spreads them unevenly. */
uint64_t ringPackets(unsigned uplink, unsigned ring, bool tx)
{
    const uint64_t base = tx ? 38211457ULL : 52403119ULL;
    return (base + ring * 1234567ULL + (ring * ring) * 98765ULL) / (uplink + 1) + uplink * 7919ULL;
}

/* The counters of an uplink, in the driver's order. */
std::vector<Counter> buildDefaultCounters(const Uplink &u)
{
    const unsigned idx = u.index;
    uint64_t rxPackets = 0, rxBytes = 0, txPackets = 0, txBytes = 0;
    std::vector<Counter> ringCounters;
    char name[QIRT_EN_MGMTIF_STAT_NAME_LEN];
    for (unsigned r = 0; r < kRings; r++) {
        const uint64_t rxp = ringPackets(idx, r, false);
        const uint64_t rxb = rxp * (986 + r * 13);
        const uint64_t txp = ringPackets(idx, r, true);
        const uint64_t txb = txp * (742 + r * 17);
        rxPackets += rxp;
        rxBytes += rxb;
        txPackets += txp;
        txBytes += txb;
        const struct {
            const char *format;
            uint64_t value;
        } perRing[] = {
            {"rx%u_packets", rxp},
            {"rx%u_bytes", rxb},
            {"rx%u_csum_complete", rxp - rxp / 211},
            {"rx%u_lro_packets", rxp / 9},
            {"tx%u_packets", txp},
            {"tx%u_bytes", txb},
            {"tx%u_tso_packets", txp / 5},
            {"tx%u_queue_stopped", r % 3 == 0 ? 2ULL + idx : 0ULL},
        };
        for (const auto &c : perRing) {
            snprintf(name, sizeof(name), c.format, r);
            ringCounters.push_back(Counter{name, c.value});
        }
    }
    std::vector<Counter> all = {
        {"rx_packets", rxPackets},
        {"rx_bytes", rxBytes},
        {"tx_packets", txPackets},
        {"tx_bytes", txBytes},
        {"rx_unicast_packets", rxPackets - rxPackets / 97 - rxPackets / 389},
        {"rx_multicast_packets", rxPackets / 97},
        {"rx_broadcast_packets", rxPackets / 389},
        {"tx_unicast_packets", txPackets - txPackets / 113 - txPackets / 601},
        {"tx_multicast_packets", txPackets / 113},
        {"tx_broadcast_packets", txPackets / 601},
        {"rx_errors", 0},
        {"tx_errors", 0},
        {"rx_dropped", 17ULL + idx * 3},
        {"tx_dropped", 0},
        {"rx_length_errors", 0},
        {"rx_over_errors", 0},
        {"rx_crc_errors", 0},
        {"rx_frame_errors", 0},
        {"rx_fifo_errors", 0},
        {"rx_missed_errors", 0},
        {"tx_aborted_errors", 0},
        {"tx_carrier_errors", 0},
        {"tx_fifo_errors", 0},
        {"tx_heartbeat_errors", 0},
        {"tx_window_errors", 0},
        {"rx_out_of_buffer", 17ULL + idx * 3},
        {"rx_buff_alloc_err", 0},
        {"rx_cqe_compress_pkts", rxPackets / 4},
        {"rx_csum_unnecessary", rxPackets / 50},
        {"rx_csum_none", rxPackets / 1500},
        {"tx_csum_partial", txPackets - txPackets / 40},
        {"tx_queue_wake", 14ULL + idx},
        {"link_down_events", 1ULL + idx},
        {"rx_pause_ctrl", 0},
        {"tx_pause_ctrl", 0},
        {"module_unplug", idx % 2},
    };
    all.insert(all.end(), ringCounters.begin(), ringCounters.end());
    return all;
}

/* The same, built once per uplink: a query of the statistics asks for the count, the names and the values. */
const std::vector<Counter> &defaultCounters(const Uplink &u)
{
    static std::map<unsigned, std::vector<Counter>> built;
    auto it = built.find(u.index);
    if (it == built.end()) {
        it = built.emplace(u.index, buildDefaultCounters(u)).first;
    }
    return it->second;
}

} // namespace

const FieldTable coalesceFields = fieldTable(kCoalesceFields);
const FieldTable statCountFields = fieldTable(kStatCountFields);
const FieldTable statStringsFields = fieldTable(kStatStringsFields);
const FieldTable statCountersFields = fieldTable(kStatCountersFields);
const ScenarioKeys rxQueuesStatsKeys = {kRxQueuesStatsKeys, nullptr};

VMK_ReturnStatus drvGetCoalesce(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        return VMK_OK;
    }
    auto *c = reinterpret_cast<qirt_en_MgmtIFUplinkCoalesceParams *>(call.parm[1]);
    c->pktRateLow = 400000;
    c->pktRateHigh = 450000;
    c->rxUsecsLow = 8;
    c->rxFramesLow = 16;
    c->rxUsecsHigh = 128;
    c->rxFramesHigh = 128;
    c->txUsecsLow = 8;
    c->txFramesLow = 16;
    c->txUsecsHigh = 64;
    c->txFramesHigh = 128;
    c->rxUsecs = u->index % 2 == 0 ? 8 : 32;
    c->rxMaxFrames = u->index % 2 == 0 ? 16 : 64;
    c->txUsecs = 16;
    c->txMaxFrames = 32;
    c->useAdaptiveRx = u->index % 2 == 0 ? 1 : 0;
    c->useAdaptiveTx = 0;
    c->rateSampleInterval = 1;
    return VMK_OK;
}

VMK_ReturnStatus drvGetStatCount(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        return VMK_OK;
    }
    auto *count = reinterpret_cast<qirt_en_MgmtIFStatCount *>(call.parm[1]);
    count->actualSize = static_cast<uint32_t>(defaultCounters(*u).size());
    return VMK_OK;
}

VMK_ReturnStatus drvGetStatStrings(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        return VMK_OK;
    }
    auto *names = reinterpret_cast<qirt_en_MgmtIFStatStrings *>(call.parm[1]);
    const std::vector<Counter> &all = defaultCounters(*u);
    const size_t named = all.size() < QIRT_EN_MGMTIF_MAX_STATS ? all.size() : QIRT_EN_MGMTIF_MAX_STATS;
    for (size_t i = 0; i < named; i++) {
        const std::string &n = all[i].name;
        memcpy(names->strings[i], n.data(),
               n.size() < QIRT_EN_MGMTIF_STAT_NAME_LEN ? n.size() : QIRT_EN_MGMTIF_STAT_NAME_LEN);
    }
    names->actualSize = static_cast<uint32_t>(all.size());
    call.outWritten[1] =
        static_cast<uint32_t>(offsetof(qirt_en_MgmtIFStatStrings, strings) + named * sizeof(names->strings[0]));
    return VMK_OK;
}

VMK_ReturnStatus drvGetStatCounters(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        return VMK_OK;
    }
    auto *counters = reinterpret_cast<qirt_en_MgmtIFStatCounters *>(call.parm[1]);
    const std::vector<Counter> &all = defaultCounters(*u);
    const size_t counted = all.size() < QIRT_EN_MGMTIF_MAX_STATS ? all.size() : QIRT_EN_MGMTIF_MAX_STATS;
    for (size_t i = 0; i < counted; i++) {
        counters->counters[i] = all[i].value;
    }
    counters->actualSize = static_cast<uint32_t>(all.size());
    call.outWritten[1] =
        static_cast<uint32_t>(offsetof(qirt_en_MgmtIFStatCounters, counters) + counted * sizeof(counters->counters[0]));
    return VMK_OK;
}

VMK_ReturnStatus drvGetRxQueuesStats(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        return VMK_OK;
    }
    std::string dflt;
    char line[160];
    const unsigned active = u->index % 2 == 0 ? kRings : 1;
    snprintf(line, sizeof(line), "Uplink %s: %u of %u RX queues active", u->name.c_str(), active, kRxQueues);
    dflt += line;
    for (unsigned q = 0; q < active; q++) {
        const uint64_t packets = ringPackets(u->index, q, false);
        snprintf(line, sizeof(line),
                 "\nqueue %u (%s): ring size 1024, packets %llu, bytes %llu, drops %llu, filters %u", q,
                 q == 0 ? "default" : "RSS", static_cast<unsigned long long>(packets),
                 static_cast<unsigned long long>(packets * (986 + q * 13)),
                 static_cast<unsigned long long>(q == 0 ? 17ULL + u->index * 3 : 0ULL), q == 0 ? 4u : 1u);
        dflt += line;
    }
    const std::string once = answerText(call, dflt);
    const uint64_t total = repeatedSize(once, answerTextRepeat(call));
    uint8_t *buffer = call.parm[1];
    const uint32_t size = call.size[1];
    const size_t n = total < size ? static_cast<size_t>(total) : size;
    memset(buffer, 0, size);
    copyRepeated(once, 0, buffer, n);
    return VMK_OK;
}

} // namespace sim
