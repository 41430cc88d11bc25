/*
 * A channel to the simulated driver's embedded default for the unit tests
 * of its features, and the Param record of a request about an uplink.
 */
#ifndef SIM_FIXTURE_H
#define SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <string.h>

#include "qirtcli_en_mgmt.h"

class SimDriver : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(vmk_MgmtUserInit(&qirt5_en_MgmtSig, 401, &handle), VMK_OK);
    }
    void TearDown() override
    {
        vmk_MgmtUserDestroy(handle);
    }

    static qirt_en_MgmtIFParam param(const char *uplink)
    {
        qirt_en_MgmtIFParam p;
        memset(&p, 0, sizeof(p));
        memcpy(p.uplinkName, uplink, strnlen(uplink, sizeof(p.uplinkName) - 1));
        return p;
    }

    vmk_MgmtUserHandle handle = nullptr;
};

#endif
