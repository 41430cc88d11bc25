/*
 * alt_vmkmgmt.c: a second, minimal libvmkmgmt.so. It accepts any signature
 * and knows one uplink, "altnic0". The golden suite runs the unchanged
 * qirtcli binary against it to show that the tool finds the management
 * library at run time and defines none of its calls itself.
 *
 * Built with ALT_VMKMGMT_HANG, it is a driver that never answers for one
 * uplink: it lists "hangnic0" and "hangnic1"; a call with the Param record of
 * hangnic0 waits for ever, one of hangnic1 fails with VMK_NOT_SUPPORTED.
 * support.manifest runs the tool's every-uplink form against it: the first
 * uplink's run is ended, and the second runs after it.
 */
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "vmkmgmt_user.h"

/* The uplink list's callback, its record's size, an uplink name's slot, the count's offset. */
enum { LIST_CALLBACK = 27, LIST_SIZE = 1029, NAME_SLOT = 32, COUNT_AT = 1024, STATUS_AT = 32 };

#ifdef ALT_VMKMGMT_HANG
static const char *const kUplinks[] = {"hangnic0", "hangnic1"};
#else
static const char *const kUplinks[] = {"altnic0"};
#endif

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
    uint8_t *list = numParams == 2 ? va_arg(ap, uint8_t *) : NULL;
    va_end(ap);
    if (callbackId == LIST_CALLBACK && list != NULL) {
        const size_t count = sizeof(kUplinks) / sizeof(kUplinks[0]);
        memset(list, 0, LIST_SIZE);
        for (size_t i = 0; i < count; i++) {
            memcpy(list + i * NAME_SLOT, kUplinks[i], strlen(kUplinks[i]));
        }
        list[COUNT_AT] = (uint8_t)count;
        memset(param + STATUS_AT, 0, 4);
        return VMK_OK;
    }
#ifdef ALT_VMKMGMT_HANG
    if (memcmp(param, kUplinks[0], strlen(kUplinks[0]) + 1) == 0) {
        for (;;) {
            pause();
        }
    }
#endif
    return VMK_NOT_SUPPORTED;
}

VMK_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle userHandle)
{
    return userHandle == &g_channel ? VMK_OK : VMK_BAD_PARAM;
}
