/* sim_internal.h: what the channel and the scenario share inside the library. */
#ifndef SIM_INTERNAL_H
#define SIM_INTERNAL_H

#include <errno.h>

#include "sim_driver.h"

namespace sim {

void loadScenario();
std::string &scenarioFile();

/* The scenario's answer for a call: the callback's answer, its per-uplink answer, then the sequence entries. */
/* Valid until the next call: the answer is shared by every call it is the same for. */
const json *resolveAnswer(const char *name, const std::string &uplinkName, unsigned seq);

bool jsonToInt(const json &value, uint64_t &out);
/* Whether a scenario number is written with a minus sign (jsonToInt gives its two's complement). */
bool jsonNegative(const json &value);
/* jsonToInt for a field of width bytes: refused when the number needs more bits, or when a negative one does. */
bool jsonToIntOfWidth(const json &value, uint32_t width, uint64_t &out);
/* A 32-bit value: an answer's "result" or "status", init's "result". */
bool jsonToWord(const json &value, uint32_t &out);
/* An answer's "textRepeat" (0 to 2^32), and the rule that a wrong one breaks. */
bool textRepeatValue(const json &value, uint64_t &out);
std::string textRepeatRule();
const FieldDesc *findField(const FieldTable &table, const std::string &name);
bool applyField(const FieldDesc &field, uint8_t *record, uint32_t recordSize, const json &value, std::string &error);
const DriverCallback *findDriverCallbackByName(const std::string &name);

/* The field a key of an answer's "fields" names, and the parameter it is in ("2.written" names parameter 2's). */
const FieldDesc *findAnswerField(const DriverCallback &cb, const std::string &key, int &parm);

/* The hostile driver (sim_hostile.cpp): whether it is armed, and its answer after the handler's. */
bool hostileActive();
VMK_ReturnStatus hostileAnswer(const DriverCallback &cb, Call &call, void *const toolParms[], VMK_ReturnStatus rc);

} // namespace sim

#endif
