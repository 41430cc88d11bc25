/*
 * qirtcli_en_mgmt_uplink_list.cpp: the uplinks of the driver and the
 * uplinks of one PCI function.
 *
 * Counts that the driver reports are read as at most what their record
 * holds; names are bounded by their 32-byte slots.
 */
#include <stdio.h>
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"

/*
 * Without -n the last listed uplink stays selected for the steps after the
 * listing (the Param record's name and mgmtHandle). With -n the named
 * uplink stays selected: the listing never moves a named operation onto
 * another uplink.
 */
void en_mgmt_GetAllUplinks(qirt_en_MgmtIFParam *comKernelParams, qirt_en_MgmtIFUplinksNamesList *qirt5uplinksLst)
{
    const bool named = en_mgmt_UplinkPresent(comKernelParams) != 0;
    uint8_t namedUplink[sizeof(comKernelParams->uplinkName)];
    memcpy(namedUplink, comKernelParams->uplinkName, sizeof(namedUplink));
    vmk_MgmtUserHandle namedHandle = mgmtHandle;

    xml_list_begin("structure");
    for (unsigned i = 0; i < en_mgmt_ListCount(qirt5uplinksLst); i++) {
        /* A bounded copy, NUL-padded: a name may fill its slot. */
        const uint8_t *name = qirt5uplinksLst->uplinkName[i];
        const size_t len = strnlen(reinterpret_cast<const char *>(name), QIRT_EN_MGMTIF_UPLINK_NAME_LEN);
        memset(comKernelParams->uplinkName, 0, sizeof(comKernelParams->uplinkName));
        memcpy(comKernelParams->uplinkName, name, len);
        mgmtHandle = mgmt5Handle;
        /* A failed uplink shows its error line in place of its structure. */
        (void)en_mgmt_GetUplinkInfo(comKernelParams);
    }
    xml_list_end();

    if (named) {
        memcpy(comKernelParams->uplinkName, namedUplink, sizeof(namedUplink));
        mgmtHandle = namedHandle;
    }
}

int en_mgmt_GetUplinksByPCIAddress(qirt_en_MgmtIFPciAddr pciAddr, const qirt_en_MgmtIFUplinksNamesList *qirt5uplinksLst)
{
    static const char kFailLine[] = "ERROR: QIRT_EN_MGMTIF_CB_GET_UPLINK_BY_PCI_ADDR CB failed";
    qirt_en_MgmtIFUplinkNames uplinks;
    char pciAddrStr[15] = {0};
    char uplinkName[QIRT_EN_MGMTIF_UPLINK_NAME_LEN] = {0};

    memset(&uplinks, 0, sizeof(uplinks));
    uplinks.status = VMK_NOT_SUPPORTED;

    if (mgmt5Handle == nullptr || en_mgmt_ListCount(qirt5uplinksLst) == 0) {
        out_puts(kFailLine);
        return 1;
    }
    if (vmk_MgmtUserCallbackInvokeInt(mgmt5Handle, 0, QIRT_EN_MGMTIF_CB_GET_UPLINK_BY_PCI_ADDR, 2, &pciAddr,
                                      &uplinks) != 0) {
        out_puts(kFailLine);
        return 1;
    }

    /* The record holds two names, whatever count the driver reports. */
    unsigned count = uplinks.numOfUplinks;
    if (count > QIRT_EN_MGMTIF_MAX_PCI_UPLINKS) {
        count = QIRT_EN_MGMTIF_MAX_PCI_UPLINKS;
    }
    const uint32_t status = uplinks.status;
    if (count == 0 && status != 0) {
        out_puts(kFailLine);
        return 1;
    }

    /* Names that came back are shown even with a failure verdict. */
    xml_struct_begin("UplinksByPCI");
    const uint16_t seg = pciAddr.seg;
    snprintf(pciAddrStr, sizeof(pciAddrStr), "%04x:%02x:%02x.%u", seg, pciAddr.bus, pciAddr.dev, pciAddr.fn);
    xml_struct_str_field("PCI Addr.", pciAddrStr);
    xml_struct_uint_field("Num. Uplinks", count);
    xml_field_begin("Uplink Names");
    xml_list_begin("string");
    for (unsigned i = 0; i < count; i++) {
        /* At most 31 characters of a slot, which may hold no terminator. */
        const char *slot = reinterpret_cast<const char *>(uplinks.uplinkName[i]);
        const size_t len = strnlen(slot, sizeof(uplinkName) - 1);
        memcpy(uplinkName, slot, len);
        uplinkName[len] = '\0';
        xml_string(uplinkName);
    }
    xml_list_end();
    xml_field_end();
    xml_struct_end();

    return status != 0 ? 1 : 0;
}
