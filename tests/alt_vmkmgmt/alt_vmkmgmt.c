/*
 * alt_vmkmgmt.c: a second, minimal libvmkmgmt.so. It accepts any signature
 * and knows one uplink, "altnic0". The golden suite runs the unchanged
 * qirtcli binary against it to show that the tool finds the management
 * library at run time and defines none of its calls itself.
 */
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include "vmkmgmt_user.h"

static int g_channel;

VMK_ReturnStatus vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, uint64_t cookie, vmk_MgmtUserHandle *userHandle)
{
    (void)cookie;
    if (signature == NULL || userHandle == NULL) {
        return VMK_BAD_PARAM;
    }
    *userHandle = &g_channel;
    return VMK_OK;
}

VMK_ReturnStatus vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle userHandle, uint64_t instanceId, uint64_t callbackId,
                                               uint32_t numParams, ...)
{
    if (userHandle != &g_channel || instanceId != 0) {
        return VMK_BAD_PARAM;
    }
    if (callbackId != 27 || numParams != 2) {
        return VMK_NOT_SUPPORTED;
    }
    va_list ap;
    va_start(ap, numParams);
    uint8_t *param = va_arg(ap, uint8_t *);
    uint8_t *list = va_arg(ap, uint8_t *);
    va_end(ap);
    memset(list, 0, 1029);
    memcpy(list, "altnic0", 7);
    list[1024] = 1;
    memset(param + 32, 0, 4);
    return VMK_OK;
}

VMK_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle userHandle)
{
    return userHandle == &g_channel ? VMK_OK : VMK_BAD_PARAM;
}
