/*
 * sim_uplink_info.cpp: the driver's answers about one uplink (driver and
 * firmware versions, PCI and permanent MAC address, Wake-on-LAN, link and
 * uplink state), and the port behind each uplink.
 *
 * The embedded default is a dual-port Zenkor-5 with 100G ports on a direct
 * attach cable: the first port is up at 100000 Mb/s, the second is not
 * cabled (link down). Values differ by the uplink's place in the list.
 * A request for an uplink the driver does not list answers VMK_NOT_FOUND in
 * the Param record's status.
 *
 * A scenario changes any answer through the callbacks' "fields" (the
 * record field names below, e.g. "advertising": [{"speed": 0}],
 * "advertisingArraySz": 40).
 */
#include <stdio.h>
#include <string.h>

#include "sim_driver.h"

namespace sim {

namespace {

/* ---- Field tables -------------------------------------------------------- */

typedef qirt_en_MgmtIFDrvInfo DrvInfo;
typedef qirt_en_MgmtIFLinkMode LinkMode;
typedef qirt_en_MgmtIFLinkStatus LinkStatus;
typedef qirt_en_MgmtIFUplinkWolState WolState;

// Ties the names a scenario may use under "fields" to members of the driver-info record. Text
// members are marked F_CHARS; the raw MAC address and Wake-on-LAN password in the tables below are
// marked F_BYTES.
const FieldDesc kDrvInfoFields[] = {
    SIM_CHARS(DrvInfo, driver, F_CHARS),
    SIM_CHARS(DrvInfo, version, F_CHARS),
    SIM_CHARS(DrvInfo, fwVersion, F_CHARS),
    SIM_CHARS(DrvInfo, busInfo, F_CHARS),
};

const FieldDesc kPermAddrFields[] = {
    SIM_CHARS(qirt_en_MgmtIFPermAddr, mac, F_BYTES),
};

const FieldDesc kUplinkStatusFields[] = {
    SIM_FIELD(qirt_en_MgmtIFUplinkStatus, state, F_U32),
};

// Describes one element of the three mode arrays in the link record. It is kept apart so that the
// supported, advertising and lpAdvertising entries share one description.
const FieldDesc kLinkModeFields[] = {
    SIM_FIELD(LinkMode, speed, F_U32),
    SIM_FIELD(LinkMode, duplex, F_I32),
    SIM_FIELD(LinkMode, media, F_U32),
};
// Must stay defined before kLinkStatusFields, which stores its address for each mode array.
const FieldTable linkModeFields = fieldTable(kLinkModeFields);

// Each mode array and its count are separate entries, so a scenario can set a count that differs
// from the number of modes it lists.
const FieldDesc kLinkStatusFields[] = {
    SIM_FIELD(LinkStatus, state, F_U32),
    SIM_FIELD(LinkStatus, speed, F_U32),
    SIM_FIELD(LinkStatus, duplex, F_I32),
    SIM_ARRAY(LinkStatus, supported, F_ARRAY, &linkModeFields),
    SIM_ARRAY(LinkStatus, advertising, F_ARRAY, &linkModeFields),
    SIM_FIELD(LinkStatus, supportedArraySz, F_U32),
    SIM_FIELD(LinkStatus, advertisingArraySz, F_U32),
    SIM_FIELD(LinkStatus, port, F_U32),
    SIM_FIELD(LinkStatus, transceiver, F_U32),
    SIM_FIELD(LinkStatus, autoneg, F_U32),
    SIM_ARRAY(LinkStatus, lpAdvertising, F_ARRAY, &linkModeFields),
    SIM_FIELD(LinkStatus, lpAdvertisingArraySz, F_U32),
};

const FieldDesc kWolFields[] = {
    SIM_FIELD(WolState, supported, F_U32),
    SIM_FIELD(WolState, enabled, F_U32),
    SIM_CHARS(WolState, secureONPassword, F_BYTES),
};

/* ---- The default adapter ------------------------------------------------- */

const char kDriverName[] = "qirt5_en";
const char kDriverVersion[] = "4.23.12.10";
const char kFirmwareVersion[] = "16.35.2000";

/* The adapter's first permanent address; each port takes the next one. */
const uint8_t kBaseMac[QIRT_EN_MGMTIF_MAC_LEN] = {0x0c, 0x42, 0xa1, 0x5e, 0x7a, 0x40};

/* What a 100G port supports and advertises with auto-negotiation on. */
const qirt_en_MgmtIFLinkMode kPortModes[] = {
    {1000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KX},
    {10000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KR},
    {25000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR},
    {25000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KR},
    {25000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_SR},
    {40000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR4},
    {40000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KR4},
    {40000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_SR4},
    {40000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_LR4},
    {50000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR2},
    {50000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KR2},
    {100000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR4},
    {100000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_KR4},
    {100000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_SR4},
    {100000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_LR4},
};
// Derived from the table, 15 entries at present, so that adding a mode also changes the counts and
// the copy sizes in drvGetLinkStatus.
const uint32_t kNumPortModes = sizeof(kPortModes) / sizeof(kPortModes[0]);

/* What the switch on the other end of the cable advertises. */
const qirt_en_MgmtIFLinkMode kPartnerModes[] = {
    {25000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR},
    {40000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR4},
    {50000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR2},
    {100000, QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR4},
};
// Currently 4; reported as lpAdvertisingArraySz only when the link is up.
const uint32_t kNumPartnerModes = sizeof(kPartnerModes) / sizeof(kPartnerModes[0]);

// Writes text into a fixed-size record member. Shorter text is padded with zeros; text of size
// bytes or more is cut to size and leaves no terminator, so a reader must bound its read by the
// member's size.
void putText(char *field, size_t size, const std::string &text)
{
    // Clearing comes first because the copy below writes no terminator of its own and would leave
    // old bytes behind a shorter text.
    memset(field, 0, size);
    memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

} // namespace

// Copies the base address and adds the uplink's index to the last byte only: 0x40 for index 0,
// 0x41 for index 1. The cast keeps the low 8 bits and nothing carries into the fifth byte, so the
// addresses rise in step up to index 191 (0xff).
void portMac(const Uplink &u, uint8_t mac[QIRT_EN_MGMTIF_MAC_LEN])
{
    memcpy(mac, kBaseMac, sizeof(kBaseMac));
    mac[5] = static_cast<uint8_t>(kBaseMac[5] + u.index);
}

// Formats the bytes portMac produces as lower-case, colon-separated hex, so the text and the
// binary answer cannot disagree.
std::string portMacText(const Uplink &u)
{
    uint8_t m[QIRT_EN_MGMTIF_MAC_LEN];
    portMac(u, m);
    return fmt("%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Even indexes are up and odd ones down: 0 and 2 are up, 1 and 3 are down. Speed, duplex, partner
// modes and the Wake-on-LAN state all follow from this one test.
bool portLinkUp(const Uplink &u)
{
    return u.index % 2 == 0;
}

// Finds the speed the way auto-negotiation would: the fastest mode that both the port and its
// partner list. With the present tables the common modes are 25000, 40000, 50000 and 100000, so
// the result is 100000; a port whose link is down gives 0.
uint32_t portLinkSpeed(const Uplink &u)
{
    uint32_t speed = 0;
    if (!portLinkUp(u)) {
        return speed;
    }
    for (const qirt_en_MgmtIFLinkMode &mine : kPortModes) {
        for (const qirt_en_MgmtIFLinkMode &theirs : kPartnerModes) {
            // Speed and media must both match, since CR4 appears at 40000 as well as at 100000.
            // Keeping only a greater speed makes the result independent of the order of the
            // tables.
            if (mine.speed == theirs.speed && mine.media == theirs.media && mine.speed > speed) {
                speed = mine.speed;
            }
        }
    }
    return speed;
}

const FieldTable drvInfoFields = fieldTable(kDrvInfoFields);
const FieldTable permAddrFields = fieldTable(kPermAddrFields);
const FieldTable uplinkStatusFields = fieldTable(kUplinkStatusFields);
const FieldTable linkStatusFields = fieldTable(kLinkStatusFields);
const FieldTable wolFields = fieldTable(kWolFields);

// Fills the four text members of the driver-info record. Only the bus address depends on the
// uplink; driver name and both versions are the same for all.
VMK_ReturnStatus drvGetDrvInfo(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        // The callback itself still returns success for an unlisted uplink, because that failure
        // travels in the Param record's status.
        return VMK_OK;
    }
    auto *info = reinterpret_cast<qirt_en_MgmtIFDrvInfo *>(call.parm[1]);
    char bus[16];
    // Segment, bus and device are hex and the function is decimal: segment 0, bus 0x3b, device 0,
    // function 1 gives "0000:3b:00.1". That is 12 characters, which fits the 16-byte buffer with
    // its terminator.
    snprintf(bus, sizeof(bus), "%04x:%02x:%02x.%u", static_cast<unsigned>(u->pci.seg), u->pci.bus, u->pci.dev,
             u->pci.fn);
    putText(info->driver, sizeof(info->driver), kDriverName);
    putText(info->version, sizeof(info->version), kDriverVersion);
    putText(info->fwVersion, sizeof(info->fwVersion), kFirmwareVersion);
    putText(info->busInfo, sizeof(info->busInfo), bus);
    return VMK_OK;
}

VMK_ReturnStatus drvGetPciAddr(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        return VMK_OK;
    }
    // The address is copied as raw bytes, so the answer buffer must hold at least sizeof(u->pci)
    // bytes.
    memcpy(call.parm[1], &u->pci, sizeof(u->pci));
    return VMK_OK;
}

VMK_ReturnStatus drvGetPermanentMacAddr(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        return VMK_OK;
    }
    auto *addr = reinterpret_cast<qirt_en_MgmtIFPermAddr *>(call.parm[1]);
    // portMac writes straight into the record and fills all QIRT_EN_MGMTIF_MAC_LEN bytes.
    portMac(*u, addr->mac);
    return VMK_OK;
}

// Magic-packet wake is reported as supported on every listed uplink but as enabled only where the
// link is up. The secureONPassword member is not written here.
VMK_ReturnStatus drvGetWol(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        return VMK_OK;
    }
    auto *wol = reinterpret_cast<qirt_en_MgmtIFUplinkWolState *>(call.parm[1]);
    wol->supported = QIRT_EN_MGMTIF_UPLINK_WAKE_ON_MAGIC;
    // The cast gives both branches the same enum type; a plain 0 would turn the whole expression
    // into an integer.
    wol->enabled = portLinkUp(*u) ? QIRT_EN_MGMTIF_UPLINK_WAKE_ON_MAGIC : static_cast<qirt_en_MgmtIFUplinkWolCaps>(0);
    return VMK_OK;
}

VMK_ReturnStatus drvGetUplinkStatus(Call &call)
{
    // The lookup serves only as a check here, because the answer is the same for every listed
    // uplink, even one whose link is down.
    if (servedUplink(call) == nullptr) {
        return VMK_OK;
    }
    auto *st = reinterpret_cast<qirt_en_MgmtIFUplinkStatus *>(call.parm[1]);
    // Combining enum flags with | yields an integer, which C++ does not convert back to the enum
    // without a cast.
    st->state = static_cast<qirt_en_MgmtIFUplinkState>(QIRT_EN_MGMTIF_UPLINK_STATE_ENABLED |
                                                       QIRT_EN_MGMTIF_UPLINK_STATE_BROADCAST_OK |
                                                       QIRT_EN_MGMTIF_UPLINK_STATE_MULTICAST_OK);
    return VMK_OK;
}

// Builds the link record from portLinkUp, portLinkSpeed and the two mode tables, so that speed,
// state and mode lists agree. A port that is down reports speed 0 and automatic duplex but still
// lists its own modes.
VMK_ReturnStatus drvGetLinkStatus(Call &call)
{
    const Uplink *u = servedUplink(call);
    if (u == nullptr) {
        return VMK_OK;
    }
    auto *link = reinterpret_cast<qirt_en_MgmtIFLinkStatus *>(call.parm[1]);
    const bool up = portLinkUp(*u);
    link->state = up ? QIRT_EN_MGMTIF_LINK_STATE_UP : QIRT_EN_MGMTIF_LINK_STATE_DOWN;
    link->speed = portLinkSpeed(*u);
    link->duplex = up ? QIRT_EN_MGMTIF_LINK_DUPLEX_FULL : QIRT_EN_MGMTIF_LINK_DUPLEX_AUTO;
    // Copies the whole table, so the record's arrays must have room for kNumPortModes entries.
    // Entries beyond that are not touched, and readers must go by the counts set below.
    memcpy(link->supported, kPortModes, sizeof(kPortModes));
    memcpy(link->advertising, kPortModes, sizeof(kPortModes));
    link->supportedArraySz = kNumPortModes;
    link->advertisingArraySz = kNumPortModes;
    link->port = QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_DA;
    link->transceiver = QIRT_EN_MGMTIF_TRANSCEIVER_TYPE_INTERNAL;
    link->autoneg = QIRT_EN_MGMTIF_AUTONEG_MODE_ENABLED;
    // Without a link there is no partner to report, so lpAdvertising and its count are left as
    // they were in the record.
    if (up) {
        memcpy(link->lpAdvertising, kPartnerModes, sizeof(kPartnerModes));
        link->lpAdvertisingArraySz = kNumPartnerModes;
    }
    return VMK_OK;
}

} // namespace sim
