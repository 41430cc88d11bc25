/*
 * vmkmgmt_user.h
 *
 * The user-space side of the VMkernel management channel (libvmkmgmt):
 * the API signature records and the three calls that open a handle for a
 * signature, invoke a callback of the kernel module and close the handle.
 * Natural alignment, LP64, as the platform library lays them out.
 */
#ifndef VMKMGMT_USER_H
#define VMKMGMT_USER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the types, signature records, status codes and three C calls through which a user-space
   tool reaches the callbacks of a kernel module. A caller describes the callbacks it expects in a
   vmk_MgmtApiSignature, trades it for a handle in vmk_MgmtUserInit, invokes callbacks by id on
   that handle and ends with vmk_MgmtUserDestroy. In a C++ build the assertions at the end pin
   record offsets and sizes, so a moved member stops the compile. */
typedef uint8_t vmk_Bool;
typedef uint32_t vmk_revnum;
typedef int32_t VMK_ReturnStatus;
typedef uintptr_t vmk_uintptr_t;

/* A text that fills all 32 bytes has no terminator, so readers must bound their scan by the array
   size. */
typedef struct {
    char string[32];
} vmk_Name;

typedef enum { VMK_MGMT_CALLBACK_KERNEL = 1, VMK_MGMT_CALLBACK_USER = 2 } vmk_MgmtCallbackLocation;

typedef enum {
    VMK_MGMT_PARMTYPE_IN = 0,
    VMK_MGMT_PARMTYPE_OUT = 1,
    VMK_MGMT_PARMTYPE_INOUT = 2,
    VMK_MGMT_PARMTYPE_VECTOR_IN = 3,
    VMK_MGMT_PARMTYPE_VECTOR_OUT = 4,
    VMK_MGMT_PARMTYPE_VECTOR_INOUT = 5
} vmk_MgmtParmType;

#define VMK_MGMT_MAX_CALLBACK_PARAMS 4

/* Alignment leaves gaps: numParms ends at byte 18 but parmSizes starts at 20, and parmTypes ends
   at 52 but callbackId starts at 56. */
typedef struct {
    vmk_MgmtCallbackLocation location;
    void *callback;
    vmk_Bool synchronous;
    uint8_t numParms;
    /* Entries past numParms count too: signatureMismatch compares all four sizes and types of a
       row. */
    uint32_t parmSizes[VMK_MGMT_MAX_CALLBACK_PARAMS];
    vmk_MgmtParmType parmTypes[VMK_MGMT_MAX_CALLBACK_PARAMS];
    uint64_t callbackId;
} vmk_MgmtCallbackInfo;

typedef struct {
    vmk_revnum version;
    vmk_Name name;
    vmk_Name vendor;
    int32_t numCallbacks;
    vmk_MgmtCallbackInfo *callbacks;
} vmk_MgmtApiSignature;

typedef void *vmk_MgmtUserHandle;

VMK_ReturnStatus vmk_MgmtUserInit(vmk_MgmtApiSignature *signature, uint64_t cookie, vmk_MgmtUserHandle *userHandle);
/* The variadic part carries neither types nor sizes: pass exactly numParams non-null pointers,
   each to a block of the size its row declares. */
VMK_ReturnStatus vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle userHandle, uint64_t instanceId, uint64_t callbackId,
                                               uint32_t numParams, ...);
VMK_ReturnStatus vmk_MgmtUserDestroy(vmk_MgmtUserHandle userHandle);

/* VMkernel status codes. */
#define VMK_OK 0
/* These codes are positive as int32_t, so test for failure against VMK_OK, not for a negative
   value. */
#define VMK_FAILURE 0x0bad0001
#define VMK_LIMIT_EXCEEDED 0x0bad0006
#define VMK_NO_MEMORY 0x0bad0014
#define VMK_BAD_PARAM 0x0bad0007
#define VMK_NOT_FOUND 0x0bad0009
#define VMK_NOT_SUPPORTED 0x0bad0020
#define VMK_IS_ENABLED 0x0bad002f
#define VMK_IS_DISABLED 0x0bad0030
#define VMK_INVALID_HANDLE 0x0bad0018
#define VMK_NOT_INITIALIZED 0x0bad0072

#ifdef __cplusplus
}

static_assert(offsetof(vmk_MgmtCallbackInfo, callback) == 8, "callback info layout");
static_assert(offsetof(vmk_MgmtCallbackInfo, synchronous) == 16, "callback info layout");
static_assert(offsetof(vmk_MgmtCallbackInfo, numParms) == 17, "callback info layout");
static_assert(offsetof(vmk_MgmtCallbackInfo, parmSizes) == 20, "callback info layout");
static_assert(offsetof(vmk_MgmtCallbackInfo, parmTypes) == 36, "callback info layout");
static_assert(offsetof(vmk_MgmtCallbackInfo, callbackId) == 56, "callback info layout");
static_assert(sizeof(vmk_MgmtCallbackInfo) == 64, "callback info size");
static_assert(offsetof(vmk_MgmtApiSignature, name) == 4, "signature layout");
static_assert(offsetof(vmk_MgmtApiSignature, vendor) == 36, "signature layout");
static_assert(offsetof(vmk_MgmtApiSignature, numCallbacks) == 68, "signature layout");
static_assert(offsetof(vmk_MgmtApiSignature, callbacks) == 72, "signature layout");
static_assert(sizeof(vmk_MgmtApiSignature) == 80, "signature size");
#endif

#endif /* VMKMGMT_USER_H */
