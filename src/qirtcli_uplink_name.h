/*
 * qirtcli_uplink_name.h: the uplink name of a wire record as text.
 */
#ifndef QIRTCLI_UPLINK_NAME_H
#define QIRTCLI_UPLINK_NAME_H

#include <stdint.h>

#include "qirt_en_mgmtInterface.h"

/* An uplink name of a wire record as a terminated text: a name may fill all 32 bytes of its record. */
typedef struct {
    char text[QIRT_EN_MGMTIF_UPLINK_NAME_LEN + 1];
} en_mgmt_UplinkNameText;

inline en_mgmt_UplinkNameText en_mgmt_UplinkName(const uint8_t (&uplinkName)[QIRT_EN_MGMTIF_UPLINK_NAME_LEN])
{
    en_mgmt_UplinkNameText name = {};
    for (unsigned i = 0; i < QIRT_EN_MGMTIF_UPLINK_NAME_LEN && uplinkName[i] != 0; i++) {
        name.text[i] = static_cast<char>(uplinkName[i]);
    }
    return name;
}

#endif /* QIRTCLI_UPLINK_NAME_H */
