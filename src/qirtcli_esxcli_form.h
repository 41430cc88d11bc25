/*
 * qirtcli_esxcli_form.h: the forms in which esxcli and a support bundle read the tool.
 *
 * The first word of the command line may name a form; without one the tool runs as it always
 * does and prints what it always prints. The form words are read before anything else and are
 * no options of the scanner:
 *
 *   --esxcli        for an esxcli command whose output-spec declares elements: the tool's answer
 *                   as it is when the run succeeds (exit status 0, or 64: the NV-config profile's
 *                   words "Apply again after reboot" are in the answer, and the status becomes 0,
 *                   since esxcli's own status cannot carry it); when it fails, its "ERROR" lines
 *                   alone, without the envelope, and exit status 1.
 *   --esxcli=text   for a command whose output-spec declares <string/>: the answer's text in one
 *                   <string> element, in CDATA ("]]>" split so that it stays text); a failure as
 *                   with --esxcli.
 *   --every-uplink  for a support bundle: the rest of the command line run once for each uplink
 *                   the driver lists, with -n UPLINK in front, each run after a line
 *                   "# qirtcli -n UPLINK ...", ended when it takes longer than
 *                   ESXCLI_FORM_UPLINK_SECONDS; a failed or ended run is named on a line of its own
 *                   and the next uplink runs. Exit status 0 when every run succeeded, else 1.
 *
 * In the two esxcli forms every word after the form word is checked before the tool runs: one
 * pair of single quotes around a whole word is taken off (the extension file quotes its values,
 * and a line split at blanks alone keeps them), and a word of anything but letters, digits and
 * ". _ - : / = + @" is refused with an "ERROR" line and exit status 1, so that no value can
 * carry a blank, a quote, a shell character or a line break into the tool's command line.
 */
#ifndef QIRTCLI_ESXCLI_FORM_H
#define QIRTCLI_ESXCLI_FORM_H

#include <stdlib.h>
#include <string.h>

/* Seconds one uplink's run may take in the every-uplink form. */
#define ESXCLI_FORM_UPLINK_SECONDS 5

/*
 * Called first in main, with main's argc and argv. Without a form word it changes nothing. In an
 * esxcli form it returns with argc and argv the tool's command line (the form word gone, its words
 * checked or the run ended with the refusal), standard output captured in memory, and an exit
 * hook (out_set_exit_hook) that prints the form when the tool leaves. In the every-uplink form
 * this process lists the uplinks and never returns; a child process for each uplink returns with
 * -n UPLINK put in front of the rest of the command line.
 */
void esxcli_form_Start(int *argc, char ***argv);

/* Bytes of an answer; freed with the object. */
class EsxcliBytes {
  public:
    EsxcliBytes() = default;
    EsxcliBytes(const EsxcliBytes &) = delete;
    EsxcliBytes &operator=(const EsxcliBytes &) = delete;
    ~EsxcliBytes()
    {
        free(data_);
    }
    bool append(const char *bytes, size_t len)
    {
        if (len == 0) {
            return true;
        }
        if (len_ + len > cap_) {
            size_t cap = cap_ != 0 ? cap_ : 65536;
            while (cap < len_ + len) {
                cap *= 2;
            }
            char *grown = static_cast<char *>(realloc(data_, cap));
            if (grown == nullptr) {
                return false;
            }
            data_ = grown;
            cap_ = cap;
        }
        memcpy(data_ + len_, bytes, len);
        len_ += len;
        return true;
    }
    const char *data() const
    {
        return data_ != nullptr ? data_ : "";
    }
    size_t size() const
    {
        return len_;
    }

  private:
    char *data_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

/*
 * The text form of the tool's answer out[0..len) (the envelope's opening line, text, its closing
 * line): the text unescaped, in one <string> element in CDATA, each "]]>" split between two
 * sections, inside the same envelope, appended to answer. false when out is not that or memory
 * ran out.
 */
bool esxcli_form_TextAnswer(const char *out, size_t len, EsxcliBytes &answer);

#endif
