/*
 * hang_vmkmgmt.c: a libvmkmgmt.so whose driver never answers for one uplink. It lists two
 * uplinks, "hangnic0" and "hangnic1"; a call with the Param record of hangnic0 waits for ever,
 * one of hangnic1 fails with VMK_NOT_SUPPORTED. support.manifest runs the tool's every-uplink
 * form against it: the first uplink's run is ended, and the second runs after it.
 */
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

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
    if (userHandle != &g_channel || instanceId != 0 || numParams == 0) {
        return VMK_BAD_PARAM;
    }
    va_list ap;
    va_start(ap, numParams);
    uint8_t *param = va_arg(ap, uint8_t *);
    uint8_t *list = numParams >= 2 ? va_arg(ap, uint8_t *) : NULL;
    va_end(ap);
    if (callbackId == 27 && list != NULL) {
        memset(list, 0, 1029);
        memcpy(list, "hangnic0", 8);
        memcpy(list + 32, "hangnic1", 8);
        list[1024] = 2;
        memset(param + 32, 0, 4);
        return VMK_OK;
    }
    if (memcmp(param, "hangnic0", 9) == 0) {
        for (;;) {
            pause();
        }
    }
    return VMK_NOT_SUPPORTED;
}

VMK_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle userHandle)
{
    return userHandle == &g_channel ? VMK_OK : VMK_BAD_PARAM;
}
