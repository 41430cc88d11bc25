/*
 * qirtcli_en_mgmt_nvconfig.cpp: applying a non-volatile configuration
 * profile to the adapter of a PCI function.
 */
#include <string.h>

#include "qirtcli_common.h"
#include "qirtcli_en_mgmt.h"
#include "qirtcli_return_codes.h"

/*
 * Asks the driver to apply a profile (0 to 3, checked by the option parser)
 * to the adapter at pci, and prints the outcome in one string element.
 * Returns 0 when applied, QIRTCLI_RET_PF_NOT_INITIALIZED when applied but to
 * be applied again after a reboot, 1 when the call failed or the driver
 * refused.
 */
int en_mgmt_SetNVConfig(qirt_en_MgmtIFPciAddr *pci, int nvConfigProfile)
{
    qirt_en_MgmtIFNvConfig nvConfig;
    memset(&nvConfig, 0, sizeof(nvConfig));
    nvConfig.sbdf = *pci;
    nvConfig.nvConfigProfile = static_cast<uint32_t>(nvConfigProfile);
    nvConfig.status = 0;
    nvConfig.reapplyAfterReboot = 0;

    const int rc = vmk_MgmtUserCallbackInvokeInt(mgmt5Handle, 0, QIRT_EN_MGMTIF_CB_SET_NV_CONFIG, 1, &nvConfig);

    int result = 0;
    out_markup("<string>");
    if (rc != 0) {
        out_printf("ERROR: Applying nvconfig profile error, rc = %d\n", rc);
        result = 1;
    } else if (nvConfig.status != 0) {
        const uint32_t status = nvConfig.status;
        out_printf("ERROR: Applying nvconfig profile failed, status = 0x%x\n", status);
        result = 1;
    } else if (nvConfig.reapplyAfterReboot != 0) {
        out_printf("Applied config profile %s successfully. Apply again after reboot to config all PFs.\n",
                   nvConfigProfileNames[nvConfigProfile]);
        result = QIRTCLI_RET_PF_NOT_INITIALIZED;
    } else {
        out_printf("Applied config profile %s successfully\n", nvConfigProfileNames[nvConfigProfile]);
        result = 0;
    }
    out_markup("</string>");
    return result;
}
