/*
 * sim_reports.cpp: the reports the driver renders itself (RSS engines, DVX
 * VFs, vport info, connection tracking, uplink properties, timeouts).
 *
 * A report is rendered from the uplink's model and copied straight into the
 * tool's block, without a terminating NUL; `written` is the number of bytes
 * copied. When the report does not fit in bufferSize bytes, the driver
 * copies the first bufferSize bytes, sets `written` to bufferSize and answers
 * VMK_LIMIT_EXCEEDED in the Param status, so that the tool asks again with a
 * larger block. A request about an uplink the driver does not list, an RSS
 * engine, vport or CT object it does not have, is answered VMK_NOT_FOUND
 * with a one-line explanation; an unknown CT format VMK_BAD_PARAM.
 *
 * Scenario keys read here (besides the generic status, fields and sequence):
 *   answer "text" / "textHex"  the report text instead of the rendered one
 *   answer "textRepeat": n     that text n times over, 0 to 2^32 (written into
 *                              the block piece by piece, however long it is)
 *   uplink "rssEngines": n     RSS engines of the uplink (default 2, at most 64)
 *   uplink "dvxVfs": n         DVX VFs of the uplink (default 4 on the first
 *                              uplink, 2 on the others, at most 64)
 *   uplink "ctObjects": n      offloaded connections (default 3, at most 1000)
 */
#include <stdio.h>
#include <string.h>

#include "sim_internal.h"

namespace sim {

namespace {

const char *const kReportKeys[] = {"text", "textHex", "textRepeat", nullptr};
const char *const kRssEngineUplinkKeys[] = {"rssEngines", nullptr};
const char *const kDvxUplinkKeys[] = {"dvxVfs", nullptr};
const char *const kConnTrackUplinkKeys[] = {"ctObjects", nullptr};
const char *const kUplinkPropsUplinkKeys[] = {"rssEngines", "dvxVfs", nullptr};

} // namespace

const ScenarioKeys rssEngineKeys = {kReportKeys, kRssEngineUplinkKeys};
const ScenarioKeys dvxInfoKeys = {kReportKeys, kDvxUplinkKeys};
const ScenarioKeys connTrackKeys = {kReportKeys, kConnTrackUplinkKeys};
const ScenarioKeys uplinkPropsKeys = {kReportKeys, kUplinkPropsUplinkKeys};
const ScenarioKeys timeoutConfigKeys = {kReportKeys, nullptr};

namespace {

/* ---- Helpers ------------------------------------------------------------- */

/*
 * Answers a report request: the verdict in the Param status, the text (or
 * the scenario's) in the tool's block, VMK_LIMIT_EXCEEDED when it does not fit.
 */
VMK_ReturnStatus answerReport(Call &call, unsigned bufferParm, VMK_ReturnStatus verdict, const std::string &rendered)
{
    auto *sb = reinterpret_cast<qirt_en_MgmtIFStringBuffer *>(call.parm[bufferParm]);
    const std::string text = answerText(call, rendered);
    const uint64_t total = text.empty() ? 0 : repeatedSize(text, answerTextRepeat(call));
    const uint32_t fits = total > sb->bufferSize ? sb->bufferSize : static_cast<uint32_t>(total);

    uint32_t done = 0;
    if (sb->buffer != nullptr) {
        copyRepeated(text, 0, sb->buffer, fits);
        done = fits;
    }
    sb->written = done;
    if (verdict == VMK_OK && total > sb->bufferSize) {
        verdict = VMK_LIMIT_EXCEEDED;
    }
    paramOf(call)->status = static_cast<uint32_t>(verdict);
    return VMK_OK;
}

/* ---- The model of an uplink ---------------------------------------------- */

std::string pciText(const qirt_en_MgmtIFPciAddr &pci)
{
    return fmt("%04x:%02x:%02x.%x", pci.seg, pci.bus, pci.dev, pci.fn);
}

std::string vfMac(const Uplink &u, unsigned vf)
{
    return fmt("0c:42:a1:%02x:%02x:%02x", 0x80 + (u.index & 0x7f), u.pci.bus, vf & 0xff);
}

unsigned rssEngineCount(const Call &call)
{
    return static_cast<unsigned>(uplinkCount(call, "rssEngines", 2, 64));
}

unsigned dvxVfCount(const Call &call)
{
    return static_cast<unsigned>(uplinkCount(call, "dvxVfs", call.uplink->index == 0 ? 4 : 2, 64));
}

unsigned ctObjectCount(const Call &call)
{
    return static_cast<unsigned>(uplinkCount(call, "ctObjects", 3, 1000));
}

/* ---- RSS engines --------------------------------------------------------- */

const unsigned kQueuesPerEngine = 4;
const unsigned kIndirTableSize = 128;

/*
 * Engine 0 spreads the default queue over queues 0-3; the others are NetQ RSS
 * pools of the next four queues each, so the two engines of a port cover its
 * eight active RX queues (one ring each) of the adapter's sixteen.
 */
uint32_t enginePrimaryQueue(unsigned engine)
{
    return kQueuesPerEngine * engine;
}

std::string rssEngineLine(const Uplink &u, unsigned engine)
{
    const uint32_t primary = enginePrimaryQueue(engine);
    std::string queues;
    for (unsigned q = 0; q < kQueuesPerEngine; q++) {
        queues += fmt(q ? " %u" : "%u", primary + q);
    }
    return fmt("Engine %u: primary OS queue %u, type %s, RQT 0x%x, TIR 0x%x, queues %u (%s), hash TOEPLITZ, "
               "fields IPV4,IPV6,TCP,UDP\n",
               engine, primary, engine == 0 ? "DEFQ_RSS" : "NETQ_RSS", 0x1a0 + 0x40 * u.index + engine,
               0x2c0 + 0x40 * u.index + engine, kQueuesPerEngine, queues.c_str());
}

std::string rssIndirTable(unsigned engine)
{
    const uint32_t primary = enginePrimaryQueue(engine);
    std::string out = "Hash key: 6d5a56da255b0ec24167253d43a38fb0d0ca2bcbae7b30b477cb2da38030f20c6a42b73bbeac01fa\n";
    out += fmt("Indirection table: %u entries\n", kIndirTableSize);
    for (unsigned i = 0; i < kIndirTableSize; i += 16) {
        out += fmt("  [%3u]", i);
        for (unsigned j = i; j < i + 16; j++) {
            out += fmt(" %3u", primary + j % kQueuesPerEngine);
        }
        out += "\n";
    }
    return out;
}

} // namespace

VMK_ReturnStatus drvGetRssEngine(Call &call)
{
    qirt_en_MgmtIFRssEngineConfig req;
    memcpy(&req, call.parm[0], sizeof(req));
    if (call.uplink == nullptr) {
        return answerReport(call, 2, VMK_NOT_FOUND, "");
    }
    const Uplink &u = *call.uplink;
    const unsigned engines = rssEngineCount(call);
    const uint32_t wanted = req.primaryOsQueueId;
    std::string text;
    if (req.dumpSingleEngine == 0) {
        text = fmt("RSS engines on %s: %u\n", u.name.c_str(), engines);
        for (unsigned e = 0; e < engines; e++) {
            text += rssEngineLine(u, e);
            if (req.dumpIndirTable != 0) {
                text += rssIndirTable(e);
            }
        }
        return answerReport(call, 2, VMK_OK, text);
    }
    for (unsigned e = 0; e < engines; e++) {
        if (enginePrimaryQueue(e) == wanted) {
            text = fmt("RSS engine of primary OS queue %u on %s\n", wanted, u.name.c_str());
            text += rssEngineLine(u, e);
            if (req.dumpIndirTable != 0) {
                text += rssIndirTable(e);
            }
            return answerReport(call, 2, VMK_OK, text);
        }
    }
    return answerReport(call, 2, VMK_NOT_FOUND,
                        fmt("No RSS engine with primary OS queue %u on %s\n", wanted, u.name.c_str()));
}

/* ---- DVX VFs and vports ---------------------------------------------------- */

namespace {

qirt_en_MgmtIFPciAddr vfPci(const Uplink &u, unsigned vf)
{
    /* The VFs follow the adapter's PFs on its bus, eight functions per device. */
    const unsigned devfn = 2 + u.index * 8 + vf;
    qirt_en_MgmtIFPciAddr pci = u.pci;
    pci.dev = static_cast<uint8_t>(devfn >> 3);
    pci.fn = static_cast<uint8_t>(devfn & 7);
    return pci;
}

unsigned vfVlan(unsigned vf)
{
    return vf % 2 ? 100 + vf : 0;
}

} // namespace

VMK_ReturnStatus drvGetDvxInfo(Call &call)
{
    if (call.uplink == nullptr) {
        return answerReport(call, 2, VMK_NOT_FOUND, "");
    }
    const Uplink &u = *call.uplink;
    const unsigned vfs = dvxVfCount(call);
    std::string text = fmt("DVX VFs on %s (PF %s): %u\n", u.name.c_str(), pciText(u.pci).c_str(), vfs);
    for (unsigned vf = 0; vf < vfs; vf++) {
        text += fmt("VF %u: PCI %s, vport %u, MAC %s, VLAN %u, QoS 0, link auto, state %s, trust %s, spoofchk on, "
                    "rate 0-%u Mbps\n",
                    vf, pciText(vfPci(u, vf)).c_str(), vf + 1, vfMac(u, vf).c_str(), vfVlan(vf),
                    vf == 3 ? "down" : "up", vf == 0 ? "on" : "off", vf == 1 ? 25000 : 0);
    }
    return answerReport(call, 2, VMK_OK, text);
}

VMK_ReturnStatus drvGetVportInfo(Call &call)
{
    qirt_en_MgmtIFVportConfig req;
    memcpy(&req, call.parm[0], sizeof(req));
    if (call.uplink == nullptr) {
        return answerReport(call, 2, VMK_NOT_FOUND, "");
    }
    const Uplink &u = *call.uplink;
    const unsigned vfs = dvxVfCount(call);
    const uint32_t vport = req.vportNum;
    if (vport > vfs) {
        return answerReport(call, 2, VMK_NOT_FOUND,
                            fmt("Vport %u not found on %s (vports 0-%u)\n", vport, u.name.c_str(), vfs));
    }
    const bool pf = vport == 0;
    const std::string mac = pf ? portMacText(u) : vfMac(u, vport - 1);
    std::string text = pf ? fmt("Vport 0 on %s (PF %s)\n", u.name.c_str(), pciText(u.pci).c_str())
                          : fmt("Vport %u on %s (VF %u, %s)\n", vport, u.name.c_str(), vport - 1,
                                pciText(vfPci(u, vport - 1)).c_str());
    if (req.queryUc) {
        text += fmt("Unicast MACs: 1\n  %s\n", mac.c_str());
    }
    if (req.queryMc) {
        text += pf ? "Multicast MACs: 3\n  01:00:5e:00:00:01\n  01:00:5e:00:00:fb\n  33:33:00:00:00:01\n"
                   : "Multicast MACs: 1\n  33:33:00:00:00:01\n";
    }
    if (req.queryMtu) {
        text += fmt("MTU: %u\n", pf ? 1500 : 9000);
    }
    if (req.queryPromisc) {
        text += fmt("Promiscuous: unicast off, multicast off, all-multicast %s\n", pf ? "on" : "off");
    }
    if (req.queryVlans) {
        if (pf) {
            text += "VLANs: 2\n  0\n  100\n";
        } else {
            text += fmt("VLANs: 1\n  %u\n", vfVlan(vport - 1));
        }
    }
    if (req.queryRoceTable) {
        /* The link-local GID comes from the MAC (EUI-64), the IPv4 one from the vport's address. */
        unsigned m[6] = {0, 0, 0, 0, 0, 0};
        sscanf(mac.c_str(), "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
        const unsigned host = 10 + u.index * 32 + vport;
        text += "RoCE GID table: 2 entries\n";
        text += fmt("  GID 0: fe80:0000:0000:0000:%02x%02x:%02xff:fe%02x:%02x%02x, RoCE v2, IPv6\n", m[0] ^ 2, m[1],
                    m[2], m[3], m[4], m[5]);
        text += fmt("  GID 1: 0000:0000:0000:0000:0000:ffff:c0a8:%02x%02x, RoCE v2, IPv4 192.168.%u.%u\n",
                    u.pci.bus & 0xff, host & 0xff, u.pci.bus, host);
    }
    if (req.queryIcmStat) {
        const unsigned allocated = pf ? 4096 + 512 * u.index : 512;
        text += fmt("ICM statistics:\n  Allocated pages: %u\n  Used pages: %u\n  Max pages: %u\n", allocated,
                    allocated * 11 / 16, pf ? 262144 : 16384);
    }
    return answerReport(call, 2, VMK_OK, text);
}

/* ---- Connection tracking --------------------------------------------------- */

namespace {

struct CtObject {
    unsigned hwId;
    const char *proto;
    const char *protoLower;
    const char *state;
    std::string orig;
    std::string reply;
    unsigned zone;
    unsigned long long packets;
    unsigned long long bytes;
    unsigned timeout;
};

CtObject ctObject(const Uplink &u, unsigned k)
{
    static const char *const protos[] = {"TCP", "UDP", "TCP"};
    static const char *const lower[] = {"tcp", "udp", "tcp"};
    static const char *const states[] = {"ESTABLISHED", "ASSURED", "TIME_WAIT"};
    CtObject o;
    o.hwId = k + 1;
    o.proto = protos[k % 3];
    o.protoLower = lower[k % 3];
    o.state = states[k % 3];
    const unsigned sport = 49152 + 7 * k;
    const unsigned dport = k % 3 == 1 ? 4789 : 443;
    o.orig = fmt("10.20.%u.%u:%u", u.index, 11 + k % 200, sport);
    o.reply = fmt("10.20.%u.%u:%u", 100 + u.index, 21 + k % 200, dport);
    o.zone = k % 2;
    o.packets = 1250ull * (k + 1) + 17 * u.index;
    o.bytes = o.packets * (k % 3 == 1 ? 128 : 1362);
    o.timeout = k % 3 == 1 ? 30 : 300;
    return o;
}

std::string ctLine(const CtObject &o, uint32_t format)
{
    if (format == QIRT_EN_MGMT_IF_CONN_TRACK_FORMAT_HW) {
        return fmt("CT HW ID %u: valid, proto %s, zone %u, orig %s -> %s, reply %s -> %s, state %s, "
                   "counter 0x%x, packets %llu, bytes %llu, aging %u s\n",
                   o.hwId, o.proto, o.zone, o.orig.c_str(), o.reply.c_str(), o.reply.c_str(), o.orig.c_str(), o.state,
                   0x400 + o.hwId, o.packets, o.bytes, o.timeout);
    }
    return fmt("ct %u: %s %s %s <-> %s zone %u mark 0x0 offloaded packets %llu bytes %llu timeout %us\n", o.hwId,
               o.protoLower, o.state, o.orig.c_str(), o.reply.c_str(), o.zone, o.packets, o.bytes, o.timeout);
}

} // namespace

VMK_ReturnStatus drvGetConnTrack(Call &call)
{
    qirt_en_MgmtIFConnTrackConfig req;
    memcpy(&req, call.parm[0], sizeof(req));
    if (call.uplink == nullptr) {
        return answerReport(call, 2, VMK_NOT_FOUND, "");
    }
    const uint32_t format = req.format;
    if (format != QIRT_EN_MGMT_IF_CONN_TRACK_FORMAT_HW && format != QIRT_EN_MGMT_IF_CONN_TRACK_FORMAT_VMK) {
        return answerReport(call, 2, VMK_BAD_PARAM, "");
    }
    const Uplink &u = *call.uplink;
    const char *formatName = format == QIRT_EN_MGMT_IF_CONN_TRACK_FORMAT_HW ? "HW" : "VMK";
    const unsigned objects = ctObjectCount(call);
    const int64_t only = req.onlyHwId;
    if (only < 0) {
        std::string text =
            fmt("Connection tracking objects on %s (%s format): %u\n", u.name.c_str(), formatName, objects);
        for (unsigned k = 0; k < objects; k++) {
            text += ctLine(ctObject(u, k), format);
        }
        return answerReport(call, 2, VMK_OK, text);
    }
    if (only >= 1 && only <= static_cast<int64_t>(objects)) {
        const CtObject o = ctObject(u, static_cast<unsigned>(only - 1));
        return answerReport(
            call, 2, VMK_OK,
            fmt("Connection tracking object %u on %s (%s format)\n", o.hwId, u.name.c_str(), formatName) +
                ctLine(o, format));
    }
    return answerReport(call, 2, VMK_NOT_FOUND,
                        fmt("CT HW ID %lld not found on %s\n", static_cast<long long>(only), u.name.c_str()));
}

/* ---- Uplink properties and timeouts ---------------------------------------- */

VMK_ReturnStatus drvGetUplinkProps(Call &call)
{
    if (call.uplink == nullptr) {
        return answerReport(call, 1, VMK_NOT_FOUND, "");
    }
    const Uplink &u = *call.uplink;
    std::string text = fmt("Uplink properties of %s\n", u.name.c_str());
    text += fmt("  PCI address: %s\n", pciText(u.pci).c_str());
    text += "  Device: Brivanta Zenkor-5 dual-port 100GbE adapter\n";
    text += fmt("  MAC address: %s\n", portMacText(u).c_str());
    text += "  MTU: 1500\n  Max MTU: 9978\n";
    text += fmt("  Link speed: %u Mbps\n  Duplex: %s\n", portLinkSpeed(u), portLinkUp(u) ? "full" : "auto");
    text += "  TX queues: 16\n  RX queues: 16\n";
    text += fmt("  RSS engines: %u\n  RSS queues per engine: %u\n", rssEngineCount(call), kQueuesPerEngine);
    text += "  NetQueue: enabled\n  TSO: enabled\n  LRO: disabled\n  VXLAN offload: enabled\n"
            "  Geneve offload: enabled\n";
    text += fmt("  SR-IOV VFs: %u\n  DVX: enabled\n", dvxVfCount(call));
    text += "  RoCE: enabled\n  PFC: disabled\n  ECN: enabled\n";
    return answerReport(call, 1, VMK_OK, text);
}

VMK_ReturnStatus drvGetTimeoutConfig(Call &call)
{
    if (call.uplink == nullptr) {
        return answerReport(call, 1, VMK_NOT_FOUND, "");
    }
    const Uplink &u = *call.uplink;
    std::string text = fmt("Uplink timeouts of %s (ms)\n", u.name.c_str());
    text += "  TX watchdog: 5000\n";
    text += "  Command interface: 60000\n";
    text += "  Firmware pre-init: 120000\n";
    text += "  Firmware reset: 30000\n";
    text += fmt("  Health poll interval: %u\n", 2000 + 500 * (u.index % 2));
    text += "  Link up wait: 10000\n";
    text += "  Page request: 25000\n";
    return answerReport(call, 1, VMK_OK, text);
}

} // namespace sim
