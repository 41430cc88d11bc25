/* qirtcli_return_codes.h: the tool's own return codes. */
#ifndef QIRTCLI_RETURN_CODES_H
#define QIRTCLI_RETURN_CODES_H

typedef enum {
    /* The NV-config profile was applied and must be applied again after a reboot. */
    QIRTCLI_RET_PF_NOT_INITIALIZED = 64
} qirtcli_ReturnCodes;

#endif
