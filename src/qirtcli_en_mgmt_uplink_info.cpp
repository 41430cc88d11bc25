/*
 * qirtcli_en_mgmt_uplink_info.cpp: the general information, the link
 * information and the state of one uplink, and the texts of their wire
 * values.
 *
 * Every query asks the driver first and writes its structure only once all
 * of its callbacks have succeeded, so a failure never leaves a structure
 * half-written. Texts from the driver are bounded by their fields: a text
 * that fills its field without a terminator is shown as the whole field.
 */
#include <stdio.h>
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

namespace {

/* ---- Texts of wire values ------------------------------------------------ */

template <size_t N> const char *textAt(const char *const (&table)[N], uint32_t value, const char *fallback)
{
    return value < N ? table[value] : fallback;
}

struct ValueText {
    int64_t value;
    const char *text;
};

template <size_t N> const char *textOf(const ValueText (&table)[N], int64_t value, const char *fallback)
{
    for (const ValueText &entry : table) {
        if (entry.value == value) {
            return entry.text;
        }
    }
    return fallback;
}

const char *const kLinkStateTexts[] = {
    "Down", /* QIRT_EN_MGMTIF_LINK_STATE_DOWN */
    "Up",   /* QIRT_EN_MGMTIF_LINK_STATE_UP */
};

const ValueText kDuplexTexts[] = {
    {QIRT_EN_MGMTIF_LINK_DUPLEX_AUTO, "Auto"},
    {QIRT_EN_MGMTIF_LINK_DUPLEX_HALF, "Half"},
    {QIRT_EN_MGMTIF_LINK_DUPLEX_FULL, "Full"},
};

const ValueText kPortTypeTexts[] = {
    {QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_OTHER, "Other"},
    {QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_TP, "Twisted Pair"},
    {QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_AUI, "Attachment Unit Interface"},
    {QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_MII, "Media Independent Interface"},
    {QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_FIBRE, "Fiber"},
    {QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_BNC, "Bayonet Neill-Concelman"},
    {QIRT_EN_MGMTIF_UPLINK_CABLE_TYPE_DA, "Directly Attached"},
};

const char *const kAutoNegTexts[] = {
    "False", /* QIRT_EN_MGMTIF_AUTONEG_MODE_DISABLED */
    "True",  /* QIRT_EN_MGMTIF_AUTONEG_MODE_ENABLED */
};

const char *const kTransceiverTexts[] = {
    "Other",    /* QIRT_EN_MGMTIF_TRANSCEIVER_TYPE_OTHER */
    "Internal", /* QIRT_EN_MGMTIF_TRANSCEIVER_TYPE_INTERNAL */
    "External", /* QIRT_EN_MGMTIF_TRANSCEIVER_TYPE_EXTERNAL */
};

/* Only the single bits have a name; a combination reads as none. */
const char kWolNone[] = "None (Disabled / Not supported)";
const ValueText kWolCapsTexts[] = {
    {0, kWolNone},
    {QIRT_EN_MGMTIF_UPLINK_WAKE_ON_PHY, "Phy"},
    {QIRT_EN_MGMTIF_UPLINK_WAKE_ON_UCAST, "Unicast"},
    {QIRT_EN_MGMTIF_UPLINK_WAKE_ON_MCAST, "Multicast"},
    {QIRT_EN_MGMTIF_UPLINK_WAKE_ON_BCAST, "Broadcast"},
    {QIRT_EN_MGMTIF_UPLINK_WAKE_ON_ARP, "Arp"},
    {QIRT_EN_MGMTIF_UPLINK_WAKE_ON_MAGIC, "MagicPacket(tm)"},
    {QIRT_EN_MGMTIF_UPLINK_WAKE_ON_MAGICSECURE, "MagicSecure"},
};

const char *const kMediaTypeTexts[] = {
    "BaseCXSGMII", "BaseKX", "BaseCX4", "BaseKX4", "BaseKR",  "BaseKR2", "BaseCR4", "BaseKR4", "BaseR4",
    "BaseCR",      "BaseSR", "BaseER",  "BaseSR4", "BaseLR4", "BaseTX",  "BaseT",   "BaseCR2",
};
static_assert(sizeof(kMediaTypeTexts) / sizeof(kMediaTypeTexts[0]) == QIRT_EN_MGMTIF_LINK_MEDIA_BASE_CR2 + 1,
              "one text per media type");

/* The first bit found set, in this order, names the state. */
const ValueText kUplinkStateTexts[] = {
    {QIRT_EN_MGMTIF_UPLINK_STATE_DISABLED, "QIRT_EN_MGMTIF_UPLINK_STATE_DISABLED"},
    {QIRT_EN_MGMTIF_UPLINK_STATE_ENABLED, "QIRT_EN_MGMTIF_UPLINK_STATE_ENABLED"},
    {QIRT_EN_MGMTIF_UPLINK_STATE_PROMISC, "QIRT_EN_MGMTIF_UPLINK_STATE_PROMISC"},
    {QIRT_EN_MGMTIF_UPLINK_STATE_BROADCAST_OK, "QIRT_EN_MGMTIF_UPLINK_STATE_BROADCAST_OK"},
    {QIRT_EN_MGMTIF_UPLINK_STATE_MULTICAST_OK, "QIRT_EN_MGMTIF_UPLINK_STATE_MULTICAST_OK"},
};

/* ---- Driver calls and texts ---------------------------------------------- */

/* A text of a wire record, up to its first NUL or its field's end. */
template <size_t N> struct FieldText {
    char text[N + 1];
};

template <typename Byte, size_t N> FieldText<N> fieldText(const Byte (&field)[N])
{
    static_assert(sizeof(Byte) == 1, "a text field is an array of bytes");
    FieldText<N> out = {};
    const size_t len = strnlen(reinterpret_cast<const char *>(field), N);
    memcpy(out.text, field, len);
    return out;
}

} // namespace

/* ---- Converters ---------------------------------------------------------- */

const char *en_mgmt_LinkStateToStr(qirt_en_MgmtIFLinkState state)
{
    return textAt(kLinkStateTexts, state, "Unknown link state");
}

const char *en_mgmt_DuplexToStr(qirt_en_MgmtIFLinkDuplex duplex)
{
    return textOf(kDuplexTexts, duplex, "Unknown duplex type");
}

const char *en_mgmt_PortTypeToStr(qirt_en_MgmtIFPortType port)
{
    return textOf(kPortTypeTexts, port, "Unknown port type");
}

const char *en_mgmt_AutoNegToStr(qirt_en_MgmtIFAutoNegMode autoneg)
{
    return textAt(kAutoNegTexts, autoneg, "Unknown auto negotiation mode");
}

const char *en_mgmt_TransTypeToStr(qirt_en_MgmtIFTransceiverType transceiver)
{
    return textAt(kTransceiverTexts, transceiver, "Unknown transceiver type");
}

const char *en_mgmt_WolCapsToStr(qirt_en_MgmtIFUplinkWolCaps caps)
{
    return textOf(kWolCapsTexts, caps, kWolNone);
}

const char *en_mgmt_MediaTypeToStr(qirt_en_MgmtIFMediaType media)
{
    return textAt(kMediaTypeTexts, media, "Unknown");
}

const char *en_mgmt_UplinkStateToStr(qirt_en_MgmtIFUplinkState state)
{
    for (const ValueText &entry : kUplinkStateTexts) {
        if ((static_cast<uint32_t>(state) & static_cast<uint32_t>(entry.value)) != 0) {
            return entry.text;
        }
    }
    return "Unknown state";
}

/* ---- Link modes ---------------------------------------------------------- */

void en_mgmt_PrintLinkModes(const qirt_en_MgmtIFLinkMode *arr, int arrSize)
{
    xml_list_begin("string");
    for (int i = 0; i < arrSize; i++) {
        const uint32_t speed = arr[i].speed;
        if (speed == 0) {
            xml_string("Auto");
            continue;
        }
        /* A mode is shown with at most 24 characters: a longer text is cut. */
        char full[64] = {0};
        snprintf(full, sizeof(full), "%d%s/%s", static_cast<int>(speed), en_mgmt_MediaTypeToStr(arr[i].media),
                 en_mgmt_DuplexToStr(arr[i].duplex));
        char mode[25] = {0};
        memcpy(mode, full, strnlen(full, sizeof(mode) - 1));
        xml_string(mode);
    }
    xml_list_end();
}

/* ---- Queries ------------------------------------------------------------- */

void en_mgmt_UplinkStructBegin(const char *typeName, const qirt_en_MgmtIFParam *comKernelParams)
{
    xml_struct_begin(typeName);
    xml_struct_str_field("Uplink", en_mgmt_UplinkName(comKernelParams->uplinkName).text);
}

int en_mgmt_GetUplinkInfo(qirt_en_MgmtIFParam *comKernelParams)
{
    char pciAddrStr[15] = {0};
    char macStr[18] = {0};
    qirt_en_MgmtIFDrvInfo drvInfo = {};
    qirt_en_MgmtIFPciAddr pciAddr = {};
    qirt_en_MgmtIFPermAddr permAddr = {};
    qirt_en_MgmtIFUplinkWolState wol = {};

    /* In this order; the first that fails ends the query. */
    const struct {
        qirt_en_MgmtIFCBs id;
        void *answer;
        const char *failLine;
    } queries[] = {
        {QIRT_EN_MGMTIF_CB_GET_DRVINFO, &drvInfo, "ERROR: QIRT_EN_MGMTIF_CB_GET_DRVINFO CB failed"},
        {QIRT_EN_MGMTIF_CB_GET_PCI_ADDR, &pciAddr, "ERROR: QIRT_EN_MGMTIF_CB_GET_PCI_ADDR CB failed"},
        {QIRT_EN_MGMTIF_CB_GET_PERMENANT_MACADDR, &permAddr,
         "ERROR: QIRT_EN_MGMTIF_CB_GET_PERMENANT_MACADDR CB failed"},
        {QIRT_EN_MGMTIF_CB_GET_WOL, &wol, "ERROR: QIRT_EN_MGMTIF_CB_GET_WOL CB failed"},
    };
    for (const auto &query : queries) {
        if (en_mgmt_InvokeQuery(query.id, comKernelParams, query.answer, query.failLine) != 0) {
            return 1;
        }
    }

    const uint16_t seg = pciAddr.seg;
    snprintf(pciAddrStr, sizeof(pciAddrStr), "%04x:%02x:%02x.%u", seg, pciAddr.bus, pciAddr.dev, pciAddr.fn);
    const uint8_t *mac = permAddr.mac;
    snprintf(macStr, sizeof(macStr), "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);

    const qirt_en_MgmtIFUplinkWolCaps supported = wol.supported;
    const qirt_en_MgmtIFUplinkWolCaps enabled = wol.enabled;

    en_mgmt_UplinkStructBegin("UplinkInfo", comKernelParams);
    xml_struct_str_field("PCI", pciAddrStr);
    xml_struct_str_field("MAC", macStr);
    xml_struct_str_field("Driver name", fieldText(drvInfo.driver).text);
    xml_struct_str_field("Driver version", fieldText(drvInfo.version).text);
    xml_struct_str_field("FW version", fieldText(drvInfo.fwVersion).text);
    xml_struct_bool_field("Support WoL", supported != 0);
    xml_struct_str_field("WoL capabilities", en_mgmt_WolCapsToStr(enabled));
    xml_struct_end();
    return 0;
}

int en_mgmt_GetUplinkLinkInfo(qirt_en_MgmtIFParam *comKernelParams)
{
    qirt_en_MgmtIFLinkStatus link = {};
    if (en_mgmt_InvokeQuery(QIRT_EN_MGMTIF_CB_GET_LINK_STATUS, comKernelParams, &link,
                            "ERROR: QIRT_EN_MGMTIF_CB_GET_LINK_STATUS CB failed") != 0) {
        return 1;
    }

    /* The array holds 32 modes, whatever count the driver reports. */
    uint32_t modes = link.advertisingArraySz;
    if (modes > QIRT_EN_MGMTIF_MAX_LINK_MODES) {
        modes = QIRT_EN_MGMTIF_MAX_LINK_MODES;
    }

    en_mgmt_UplinkStructBegin("UplinkLinkInfo", comKernelParams);
    xml_struct_str_field("Link status", en_mgmt_LinkStateToStr(link.state));
    xml_struct_str_field("Duplex", en_mgmt_DuplexToStr(link.duplex));
    xml_struct_str_field("Port type", en_mgmt_PortTypeToStr(link.port));
    xml_struct_str_field("Auto negotiation", en_mgmt_AutoNegToStr(link.autoneg));
    xml_struct_str_field("Transceiver", en_mgmt_TransTypeToStr(link.transceiver));
    xml_struct_uint_field("Speed", link.speed);
    xml_field_begin("Advertised link modes");
    en_mgmt_PrintLinkModes(link.advertising, static_cast<int>(modes));
    xml_field_end();
    xml_struct_end();
    return 0;
}

int en_mgmt_GetUplinkStatus(qirt_en_MgmtIFParam *comKernelParams)
{
    qirt_en_MgmtIFUplinkStatus uplinkStatus = {};
    if (en_mgmt_InvokeQuery(QIRT_EN_MGMTIF_CB_GET_UPLINK_STATUS, comKernelParams, &uplinkStatus,
                            "ERROR: QIRT_EN_MGMTIF_CB_GET_UPLINK_STATUS CB failed") != 0) {
        return 1;
    }

    en_mgmt_UplinkStructBegin("UplinkStatus", comKernelParams);
    xml_struct_str_field("Status", en_mgmt_UplinkStateToStr(uplinkStatus.state));
    xml_struct_end();
    return 0;
}
