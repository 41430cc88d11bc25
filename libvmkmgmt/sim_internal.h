/* sim_internal.h: what the channel, the scenario, the answers, the codec and the state share inside the library. */
#ifndef SIM_INTERNAL_H
#define SIM_INTERNAL_H

#include <errno.h>

#include <memory>

#include "sim_driver.h"

namespace sim {

/* ---- The scenario (sim_scenario.cpp) ------------------------------------- */

void loadScenario();
std::string &scenarioFile();
/* The status init's "result" forces vmk_MgmtUserInit to return, or 0. */
uint32_t initResult();

/* ---- The answers (sim_answers.cpp) --------------------------------------- */

/*
 * The scenario's answer for a call: the callback's answer, its per-uplink answer, then the sequence
 * entries; null when the scenario has none for the callback. The caller holds it as long as it reads
 * it; an answer that is the same for every call of the callback for the uplink is merged once and
 * shared by them.
 */
std::shared_ptr<const json> resolveAnswer(const char *name, const std::string &uplinkName, unsigned seq);

/* The status the call's answer forces with its "result" (the handler then does not run), or 0. */
uint32_t answerResult(const Call &call);
/* Applies the call's answer, its "fields" and "status", to the driver's copies; a bad one stops the run (exit 2). */
void applyAnswer(const DriverCallback &cb, Call &call);

/* ---- The codec (sim_codec.cpp) ------------------------------------------- */

/*
 * JSON texts, read and written here alone (the parser and the writer are most of a file's compile
 * time): the value of a text, throwing json::parse_error, or json::out_of_range for a number beyond
 * a double; the text of a value, indent spaces a level (-1: one line); a text with U+FFFD in place
 * of the bytes that are not UTF-8, which JSON cannot carry.
 */
json parseJson(const std::string &text);
std::string jsonText(const json &value, int indent);
std::string utf8Text(const std::string &text);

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
/* The fields of a record as a JSON object by the table's names (numbers, lists of numbers and of byte lists; F_BYTES as
 * hex). */
json recordToJson(const FieldTable &table, const void *record, uint32_t size);

/* Bytes as lowercase hex digits, two a byte. */
std::string hexText(const void *data, size_t size);
/* Hex digits (either case, two a byte; spaces and colons between them are skipped) as bytes; false on any other
 * character or an odd count. */
bool hexToBytes(const std::string &hex, std::string &bytes);

/* ---- The channel (sim_channel.cpp) --------------------------------------- */

const DriverCallback *findDriverCallbackByName(const std::string &name);

/* The field a key of an answer's "fields" names, and the parameter it is in ("2.written" names parameter 2's). */
const FieldDesc *findAnswerField(const DriverCallback &cb, const std::string &key, int &parm);

/* ---- The hostile driver (sim_hostile.cpp) -------------------------------- */

/* Whether it is armed, and its answer after the handler's. */
bool hostileActive();
VMK_ReturnStatus hostileAnswer(const DriverCallback &cb, Call &call, void *const toolParms[], VMK_ReturnStatus rc);

} // namespace sim

#endif
