// Every driver operation: its shape and what the tester does with it. The
// settings are validated the way the instrument does: a value it rejects
// gets a non-zero status and changes nothing.
#include "operations.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gsm.h"
#include "status.h"
#include "tester.h"

namespace sim {

namespace {

using C = CallContext;

// The live settings of the band the call addresses, so a write through this reference takes effect
// at once. c.band is followed without a check: each row of the table that has a handler is of
// scope kBand, and the handlers rely on the band being there.
BandSettings &settings(C &c) { return c.band->settings; }
const char *band_name(C &c) { return gsm::band_name(c.band->band()); }

std::string range_text(RsLong lo, RsLong hi) { return std::to_string(lo) + " to " + std::to_string(hi); }

// The common range check, with both limits included. The field is written only after the value has
// passed, so a refused one leaves the old setting in force. Handlers chain these calls as `if
// (RsLong s = store(...)) return s;`, which relies on kOk being zero and on a rejection being
// non-zero.
RsLong store(C &c, RsLong &field, RsLong value, RsLong lo, RsLong hi, const char *what) {
  if (value < lo || value > hi) {
    return c.tester.reject(status::kOutOfRange, std::string(what) + " " + std::to_string(value) +
                                                    " outside " + range_text(lo, hi));
  }
  field = value;
  return status::kOk;
}

RsLong store_any(RsLong &field, RsLong value) {
  field = value;  // a code whose meaning the tester leaves to the host
  return status::kOk;
}

// The finite test has to stay beside the limits: NaN compares false with both of them and would
// otherwise be stored.
RsLong store_real(C &c, double &field, double value, double lo, double hi, const char *what) {
  if (!std::isfinite(value) || value < lo || value > hi) {
    return c.tester.reject(status::kOutOfRange, std::string(what) + " " + std::to_string(value) +
                                                    " outside " + std::to_string(lo) + " to " +
                                                    std::to_string(hi));
  }
  field = value;
  return status::kOk;
}

// Output levels of the signal generator, in dBm.
RsLong store_level(C &c, double &field, double value, const char *what) {
  return store_real(c, field, value, -140.0, 0.0, what);
}

// Which numbers are valid depends on the band and may form several ranges, so this asks
// gsm::is_arfcn instead of comparing with two limits as store does.
RsLong store_channel(C &c, RsLong &field, RsLong channel, const char *what) {
  const Band band = c.band->band();
  if (!gsm::is_arfcn(band, channel)) {
    return c.tester.reject(status::kOutOfRange, std::string(what) + " " + std::to_string(channel) +
                                                    " outside " + gsm::band_name(band) + " (" +
                                                    gsm::arfcn_ranges(band) + ")");
  }
  field = channel;
  return status::kOk;
}

// Shared by the remote command and Sig_ProcSignMsPcl, so both keep to the same band-dependent
// limit. Only the latter asks for a call first. The label is a temporary string that lives until
// the whole return expression is done, which covers its use inside store.
RsLong store_pcl(C &c, RsLong pcl) {
  const Band band = c.band->band();
  return store(c, settings(c).pcl, pcl, 0, gsm::highest_settable_pcl(band),
               (std::string("PCL on ") + gsm::band_name(band)).c_str());
}

RsLong store_connector(C &c, RsLong &field, RsLong connector, const char *what) {
  return store(c, field, connector, 1, 4, what);
}

RsLong store_attenuation(C &c, std::array<double, 4> &table, RsLong connector, double value,
                         const char *what) {
  // Connectors are numbered from 1 and the table from 0, so connector 1 uses entry 0 and connector
  // 4 uses entry 3. The connector check must come first, because it is what keeps the index inside
  // the four entries.
  RsLong checked = 0;
  if (RsLong s = store_connector(c, checked, connector, "connector")) return s;
  return store_real(c, table[checked - 1], value, -50.0, 90.0, what);
}

// Handlers ask this before they look at the value, so without a call the host gets kWrongState
// even when the value is out of range as well.
RsLong needs_call(C &c, const char *what) {
  if (c.tester.call_is_up(*c.band)) return status::kOk;
  return c.tester.reject(status::kWrongState, std::string(what) + " needs a call (state " +
                                                  std::to_string(c.band->state()) + ")");
}

// A list of channel numbers separated by blanks or commas, at most
// kMaxCallerText characters long.
bool parse_channel_list(const char *raw, std::vector<RsLong> &out, std::string &error) {
  // Both callers refuse a null pointer before they get here. Text that is empty or holds nothing
  // but separators succeeds with an empty list, and each caller decides whether that is
  // acceptable. After a failure `out` may hold the numbers read before the error, so it must not
  // be used then.
  out.clear();
  const auto text = caller_text(raw);
  if (!text) {
    error = "channel list longer than " + std::to_string(kMaxCallerText) + " characters";
    return false;
  }
  auto separator = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
  std::size_t i = 0;
  const std::size_t n = text->size();
  for (;;) {
    while (i < n && separator((*text)[i])) ++i;
    if (i == n) break;
    long value = 0;
    std::size_t digits = 0;
    // Stopping at five digits keeps the value at 99999 or less, so it cannot overflow. A longer
    // number is not cut short without notice: in "123456" the 6 is left over and fails the
    // separator test below.
    while (i < n && std::isdigit(static_cast<unsigned char>((*text)[i])) && digits < 5) {
      value = value * 10 + ((*text)[i] - '0');
      ++i;
      ++digits;
    }
    // No digits means that the entry starts with something else, such as the minus sign in "-5"; a
    // leftover character after the digits, as in "12a", is refused too. Hence the list never holds
    // a negative number.
    if (digits == 0 || (i < n && !separator((*text)[i]))) {
      error = "not a channel list: '" + std::string(*text) + "'";
      return false;
    }
    out.push_back(static_cast<RsLong>(value));
  }
  return true;
}

// The text is parsed into a local list and the settings are touched only once every entry has
// passed, so a bad entry leaves the previous list whole. Unlike a hopping list, a BA list may be
// empty and may name a channel twice.
RsLong set_ba_list(C &c, const char *text) {
  if (!text) return c.tester.reject(status::kNullPointer, "no BA list text");
  std::vector<RsLong> list;
  std::string error;
  if (!parse_channel_list(text, list, error)) return c.tester.reject(status::kBadText, error);
  if (list.size() > 32) return c.tester.reject(status::kBadText, "a BA list holds at most 32 channels");
  // Neighbours may be in any band: every entry must be a channel number.
  for (RsLong ch : list) {
    // An upper limit is enough, since the parser lets no negative number through.
    if (ch > 1023) return c.tester.reject(status::kBadText, "BA list channel " + std::to_string(ch) + " above 1023");
  }
  settings(c).ba_list = list;
  return status::kOk;
}

// Sequence and channels are stored together at the end, so an error in the text also leaves the
// earlier sequence number in place. The sequence defined here runs from 1 to 4, while
// Sig_ProcBssTchFhopSeq accepts 0 as well.
RsLong set_hopping_list(C &c, RsLong sequence, const char *text) {
  RsLong checked = 0;
  if (RsLong s = store(c, checked, sequence, 1, 4, "hopping sequence")) return s;
  if (!text) return c.tester.reject(status::kNullPointer, "no hopping channel text");
  std::vector<RsLong> list;
  std::string error;
  if (!parse_channel_list(text, list, error)) return c.tester.reject(status::kBadText, error);
  if (list.empty() || list.size() > 64) {
    return c.tester.reject(status::kBadText, "a hopping list holds 1 to 64 channels");
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!gsm::is_arfcn(c.band->band(), list[i])) {
      return c.tester.reject(status::kBadText, "hopping channel " + std::to_string(list[i]) + " outside " +
                                                   band_name(c) + " (" + gsm::arfcn_ranges(c.band->band()) + ")");
    }
    // Looks for the channel among the entries before it; reaching the end of that stretch means it
    // is new. With 10, 20, 10 the third entry is found at position 0 and the list is refused. At
    // 64 entries at most, the repeated search costs little.
    if (std::find(list.begin(), list.begin() + static_cast<long>(i), list[i]) != list.begin() + static_cast<long>(i)) {
      return c.tester.reject(status::kBadText, "hopping channel " + std::to_string(list[i]) + " listed twice");
    }
  }
  settings(c).hopping_list_sequence = checked;
  settings(c).hopping_channels = list;
  return status::kOk;
}

// The one remote command the tester understands: "CONF:MSS:MS:PCL <n>",
// with any number of blanks before the number.
RsLong write_command(C &c, const char *command, RsLong length) {
  if (!command) return c.tester.reject(status::kNullPointer, "no command text");
  // Must come before the cast to std::size_t below, which would turn a negative length into a huge
  // one.
  if (length < 0) return c.tester.reject(status::kOutOfRange, "negative command length");
  // Read up to the terminator or `length`, and never past the longest command.
  const std::size_t readable = std::min(static_cast<std::size_t>(length), kMaxCallerText + 1);
  // One character more than the limit is allowed in, so that the size test can tell a command that
  // is too long from one of exactly kMaxCallerText characters.
  std::string text(text_prefix(command, readable));
  if (text.size() > kMaxCallerText) {
    return c.tester.reject(status::kBadText, "command longer than " + std::to_string(kMaxCallerText) + " characters");
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  static const std::string kPcl = "CONF:MSS:MS:PCL";
  // Only this copy is put in upper case: "conf:mss:ms:pcl 5" is accepted, and the message for an
  // unknown command still quotes the text as the host wrote it.
  std::string header = text.substr(0, std::min(text.size(), kPcl.size()));
  for (char &ch : header) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::size_t i = kPcl.size();
  // At least one blank must follow the header, so "CONF:MSS:MS:PCL5" is an unknown command. So is
  // the header alone, even with blanks behind it, because trailing white space has already been
  // removed.
  const bool blank = i < text.size() && text[i] == ' ';
  if (header != kPcl || !blank) return c.tester.reject(status::kUnknownCommand, "unknown command '" + text + "'");
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string number = text.substr(i);
  // Starts the digit check after an optional sign: 1 for "-5", 0 for "5".
  std::size_t digits = (!number.empty() && (number[0] == '-' || number[0] == '+')) ? 1 : 0;
  // Between one and nine digits, and nothing else after the sign. Nine digits reach 999999999 at
  // most, which fits a 32-bit long, so std::stol below cannot throw. "-5" passes as a number and
  // is then refused by store_pcl as out of range.
  const bool numeric = number.size() > digits && number.size() <= digits + 9 &&
                       number.find_first_not_of("0123456789", digits) == std::string::npos;
  if (!numeric) return c.tester.reject(status::kBadText, "not a power control level: '" + number + "'");
  return store_pcl(c, static_cast<RsLong>(std::stol(number)));
}

// Fills consecutive output arguments from `first` on: the ratios, then the four counts. With
// `combined` there are four ratios instead of three, so the counts start at argument 5 rather than
// 4. The order here must match the signatures of Sig_Res_BER and Sig_Res_Rfer in the table.
void write_ratios(const Args &a, std::size_t first, const ErrorRatios &r, bool present, bool combined) {
  // Res_BER: class Ib, BER (class II), FER; Res_Rfer: combined RBER, class II, class Ib, FER.
  std::vector<double> reals;
  if (combined) {
    // The combined ratio is taken over the bits of both classes together, so each class weighs in
    // by its number of bits; it is not the mean of the two percentages. Without a result the frame
    // count may still be 0, hence the test before dividing.
    const double bits = static_cast<double>(r.frames) * (gsm::kClassIIBits + gsm::kClassIbBits);
    reals = {bits > 0 ? 100.0 * (r.class_ii_errors + r.class_ib_errors) / bits : 0.0, r.class_ii, r.class_ib,
             r.fer};
  } else {
    reals = {r.class_ib, r.class_ii, r.fer};
  }
  const RsLong counts[4] = {r.frames, r.class_ii_errors, r.class_ib_errors, r.erased_frames};
  // One index runs through both loops, since the counts follow directly after the ratios in the
  // argument list.
  std::size_t k = first;
  for (double v : reals) *a.real_out(k++) = present ? v : kNoResult;
  for (RsLong v : counts) *a.long_out(k++) = present ? v : kNoRxLevel;
}

// Serves both result operations. The outputs are written whatever status error_ratios returns,
// with the no-result values when `present` is false, so the host does not read stale numbers after
// a failed fetch.
RsLong result_call(C &c, const Args &a, bool combined) {
  ErrorRatios r;
  bool present = false;
  const RsLong s = c.tester.error_ratios(*c.band, a.integer(0), r, present);
  write_ratios(a, 1, r, present, combined);
  // The level is the last argument in both signatures, 8 for Sig_Res_BER and 9 for Sig_Res_Rfer.
  // It is worked out from the measurement level set at the time of this call.
  const std::size_t level_out = a.size() - 1;
  *a.real_out(level_out) =
      present ? c.tester.level_at_handset(*c.band, settings(c).sensitivity.level) : kNoResult;
  return s;
}

RsLong expect_one(C &c, RsLong value, const char *what) {
  if (value == 1) return status::kOk;
  return c.tester.reject(status::kOutOfRange, std::string(what) + " takes 1, not " + std::to_string(value));
}

// Each row holds the name, one letter per argument, the scope, the handler and names for some
// arguments. A letter's position is the index the handler uses: L is read with integer(), D with
// real(), T with text() and S with session(), while l and d are outputs. The names go by position
// too: "class2" in Sig_Res_Rfer belongs to argument 2. The plus sign turns a lambda without
// captures into a plain function pointer. The first two rows have a null handler, which must not
// be called.
const Operation kOperations[] = {
    // Sessions and raw commands. Init_GSM_Sig is served by the simulator itself.
    {"Init_GSM_Sig", "sL", Scope::kBase, nullptr, {}},
    {"setCheckStatus", "L", Scope::kAnySession, nullptr, {}},
    {"Write", "TLL", Scope::kBand, +[](C &c, const Args &a) { return write_command(c, a.text(0), a.integer(2)); }, {}},

    // Signalling procedures.
    {"Sig_CallToMobile", "", Scope::kBand, +[](C &c, const Args &) { return c.tester.call_to_mobile(*c.band); }, {}},
    {"Sig_ReleaseCallFromCMU", "", Scope::kBand, +[](C &c, const Args &) { return c.tester.release_call(*c.band); }, {}},
    {"Sig_ProcSignAct", "L", Scope::kBand,
     +[](C &c, const Args &a) { return c.tester.signalling_action(*c.band, a.integer(0)); }, {}},
    {"Sig_ProcSignMsPcl", "L", Scope::kBand,
     +[](C &c, const Args &a) {
       if (RsLong s = needs_call(c, "changing the PCL")) return s;
       return store_pcl(c, a.integer(0));
     }, {}},
    {"Sig_ProcSignTchChan", "L", Scope::kBand,
     +[](C &c, const Args &a) {
       // The same field can be set without a call through Sig_ConfBssTchChan; this variant adds
       // only the condition that a call is up.
       if (RsLong s = needs_call(c, "changing the traffic channel")) return s;
       return store_channel(c, settings(c).tch_channel, a.integer(0), "traffic channel");
     }, {}},
    {"Sig_ProcBssTchFhopSeq", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).hopping_sequence, a.integer(0), 0, 4, "hopping sequence"); }, {}},
    {"Sig_ProcBssTchLevUtim", "D", Scope::kBand,
     +[](C &c, const Args &a) {
       if (RsLong s = needs_call(c, "changing the traffic level")) return s;
       return store_level(c, settings(c).tch_level, a.real(0), "traffic level");
     }, {}},
    {"Sig_ConfHandTarg", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).handover_target, a.integer(0), 1, 2, "handover target"); }, {}},
    {"Sig_HandOver", "S", Scope::kBand,
     +[](C &c, const Args &a) { return c.tester.handover(*c.band, a.session(0)); }, {}},

    // Cell.
    {"Sig_ConfBssCchChan", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store_channel(c, settings(c).bcch_channel, a.integer(0), "BCCH channel"); }, {}},
    {"Sig_ConfBssCchMode", "L", Scope::kBand, +[](C &c, const Args &a) { return store_any(settings(c).cch_mode, a.integer(0)); }, {}},
    {"Sig_ConfBssCchLevAbs", "D", Scope::kBand,
     +[](C &c, const Args &a) { return store_level(c, settings(c).bcch_level, a.real(0), "BCCH level"); }, {}},
    {"Sig_ConfBssFmDev", "D", Scope::kBand,
     +[](C &c, const Args &a) {
       return store_real(c, settings(c).frequency_offset, a.real(0), -100000.0, 100000.0, "frequency offset (Hz)");
     }, {}},
    {"Sig_ConfBssTchChan", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store_channel(c, settings(c).tch_channel, a.integer(0), "traffic channel"); }, {}},
    {"Sig_ConfBssTchTim", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).timeslot, a.integer(0), 0, 7, "timeslot"); }, {}},
    {"Sig_ConfBssTchLevUnt", "D", Scope::kBand,
     +[](C &c, const Args &a) { return store_level(c, settings(c).tch_unused_level, a.real(0), "unused timeslot level"); }, {}},
    {"Sig_ConfBssTchLevUtim", "D", Scope::kBand,
     +[](C &c, const Args &a) { return store_level(c, settings(c).tch_level, a.real(0), "traffic level"); }, {}},
    {"Sig_ConfBssTchFhopChan", "LT", Scope::kBand,
     +[](C &c, const Args &a) { return set_hopping_list(c, a.integer(0), a.text(1)); }, {}},
    {"Sig_Inp", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store_connector(c, settings(c).input_connector, a.integer(0), "input connector"); }, {}},
    {"Sig_Outp", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store_connector(c, settings(c).output_connector, a.integer(0), "output connector"); }, {}},

    // Mobile signalling.
    {"Sig_ConfMssDtx", "L", Scope::kBand, +[](C &c, const Args &a) { return store(c, settings(c).dtx, a.integer(0), 0, 1, "DTX"); }, {}},
    {"Sig_ConfMssMconMesl", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).measured_slot, a.integer(0), 0, 7, "measured slot"); }, {}},
    {"Sig_ConfMssMslLoop", "L", Scope::kBand, +[](C &c, const Args &a) { return store_any(settings(c).multislot_loop, a.integer(0)); }, {}},
    {"Sig_ConfMssSslLoop", "L", Scope::kBand, +[](C &c, const Args &a) { return store_any(settings(c).single_slot_loop, a.integer(0)); }, {}},
    {"Sig_ConfMssTadv", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).timing_advance, a.integer(0), 0, 63, "timing advance"); }, {}},
    {"Sig_ConfSlotMode", "L", Scope::kBand, +[](C &c, const Args &a) { return store_any(settings(c).slot_mode, a.integer(0)); }, {}},

    // Network.
    {"Sig_ConfNetwIdenLac", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).lac, a.integer(0), 0, 65535, "LAC"); }, {}},
    {"Sig_ConfNetwIdenMcc", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).mcc, a.integer(0), 0, 999, "MCC"); }, {}},
    {"Sig_ConfNetwIdenMnc", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).mnc, a.integer(0), 0, 999, "MNC"); }, {}},
    {"Sig_ConfNetwIdenMncDig", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).mnc_three_digits, a.integer(0), 0, 1, "MNC length code"); }, {}},
    {"Sig_ConfNetwSmodBits", "L", Scope::kBand, +[](C &c, const Args &a) { return store_any(settings(c).bit_stream, a.integer(0)); }, {}},
    {"Sig_ConfNetwSmodTraf", "L", Scope::kBand, +[](C &c, const Args &a) { return store_any(settings(c).traffic_mode, a.integer(0)); }, {}},
    {"Sig_ConfNetwSystBsp", "L", Scope::kBand,
     +[](C &c, const Args &a) { return store(c, settings(c).bs_pa_mfrms, a.integer(0), 2, 9, "BS_PA_MFRMS"); }, {}},
    {"Sig_ConfNetwBal", "T", Scope::kBand, +[](C &c, const Args &a) { return set_ba_list(c, a.text(0)); }, {}},
    {"Sig_ConfNetwTimMtc", "LL", Scope::kBand,
     +[](C &c, const Args &a) {
       // Both values go through locals so that the pair changes together or not at all: a switch
       // of 1 with a time-out of 700 is refused and leaves the earlier switch setting too.
       RsLong enable = 0, seconds = 0;
       if (RsLong s = store(c, enable, a.integer(0), 0, 1, "MTC timer switch")) return s;
       if (RsLong s = store(c, seconds, a.integer(1), 1, 600, "MTC time-out (s)")) return s;
       settings(c).mtc_timer = {enable, seconds};
       return status::kOk;
     }, {}},
    {"Sig_ConfNetwTim", "LLLLL", Scope::kBand,
     +[](C &c, const Args &a) {
       // The five timers are taken as given, with no range check. The loop count must agree with
       // the five letters of the signature.
       for (std::size_t i = 0; i < 5; ++i) settings(c).network_timers[i] = a.integer(i);
       return status::kOk;
     }, {}},

    // Trigger outputs (driver pins 0 to 3).
    {"Sig_ExtTrigOutDelayValue", "L", Scope::kBand, +[](C &c, const Args &a) { return store_any(settings(c).trigger_delay, a.integer(0)); }, {}},
    {"Sig_ExtTrigOutDelayEnable", "LL", Scope::kBand,
     +[](C &c, const Args &a) {
       // The pin is checked before it serves as an array index, and the switch before anything is
       // written.
       RsLong pin = 0, on = 0;
       if (RsLong s = store(c, pin, a.integer(0), 0, 3, "trigger pin")) return s;
       if (RsLong s = store(c, on, a.integer(1), 0, 1, "trigger delay switch")) return s;
       settings(c).trigger_delay_enabled[pin] = on;
       return status::kOk;
     }, {}},
    {"Sig_ExtTrigOutSignal", "LL", Scope::kBand,
     +[](C &c, const Args &a) {
       RsLong pin = 0;
       if (RsLong s = store(c, pin, a.integer(0), 0, 3, "trigger pin")) return s;
       // Only the pin is checked, as it is the index; the signal code is stored as the host gave
       // it.
       settings(c).trigger_signal[pin] = a.integer(1);
       return status::kOk;
     }, {}},

    // Non-signalling and shared.
    {"SigNSig_ConfIQIFRXTX", "L", Scope::kBand, +[](C &c, const Args &a) { return store_any(settings(c).iq_path, a.integer(0)); }, {}},
    {"NSig_ConfModCont", "LL", Scope::kBand,
     +[](C &c, const Args &a) {
       settings(c).modulation_control = {a.integer(0), a.integer(1)};
       return status::kOk;
     }, {}},
    {"NSig_SensCorrLossInp", "LD", Scope::kBand,
     +[](C &c, const Args &a) {
       return store_attenuation(c, settings(c).input_attenuation, a.integer(0), a.real(1), "input attenuation (dB)");
     }, {}},
    {"NSig_SourCorrLossOutp", "LD", Scope::kBand,
     +[](C &c, const Args &a) {
       return store_attenuation(c, settings(c).output_attenuation, a.integer(0), a.real(1), "output attenuation (dB)");
     }, {}},

    // Sensitivity and error ratios.
    {"Sig_ConfSensContLevUtim", "LLD", Scope::kBand,
     +[](C &c, const Args &a) {
       SensitivitySetup &s = settings(c).sensitivity;
       // The level is the one value here that can be refused, so it is stored first; a bad level
       // then leaves the two keys unchanged as well.
       if (RsLong st = store_level(c, s.level, a.real(2), "measurement level")) return st;
       s.level_keys = {a.integer(0), a.integer(1)};
       return status::kOk;
     }, {}},
    {"Sig_ConfSensCont", "LLLL", Scope::kBand,
     +[](C &c, const Args &a) {
       SensitivitySetup &s = settings(c).sensitivity;
       // Locals again, so that a bad frame count does not leave a new selector behind. The lower
       // limit of 1 matters because measure_error_ratios divides by its frame count.
       RsLong selector = 0, frames = 0;
       if (RsLong st = store(c, selector, a.integer(2), 0, 1, "measurement selector")) return st;
       if (RsLong st = store(c, frames, a.integer(3), 1, 1000000, "frame count")) return st;
       s.selector = selector;
       s.frames = frames;
       return status::kOk;
     }, {}},
    {"Sig_ConfSensContRep", "LLLL", Scope::kBand,
     +[](C &c, const Args &a) {
       settings(c).sensitivity.repetition = {a.integer(0), a.integer(1), a.integer(2), a.integer(3)};
       return status::kOk;
     }, {}},
    {"Sig_InitSens", "L", Scope::kBand,
     +[](C &c, const Args &a) {
       if (RsLong s = expect_one(c, a.integer(0), "InitSens")) return s;
       return c.tester.start_sensitivity(*c.band);
     }, {}},
    {"Sig_FetcSensStat", "Llll", Scope::kBand,
     +[](C &c, const Args &a) {
       // A first argument other than 1 returns before sensitivity_status is reached, so this
       // handler then leaves the three outputs as they were.
       if (RsLong s = expect_one(c, a.integer(0), "FetcSensStat")) return s;
       return c.tester.sensitivity_status(*c.band, a);
     }, {}},
    {"Sig_Res_BER", "Ldddlllld", Scope::kBand, +[](C &c, const Args &a) { return result_call(c, a, false); },
     {nullptr, nullptr, "ber"}},
    {"Sig_Res_Rfer", "Lddddlllld", Scope::kBand, +[](C &c, const Args &a) { return result_call(c, a, true); },
     {nullptr, nullptr, "class2", "class1b", "fer"}},

    // Readings.
    {"Sig_SensSignStat", "l", Scope::kBand,
     +[](C &c, const Args &a) {
       *a.long_out(0) = c.band->state();
       // Reading the state needs no call and cannot be refused.
       return status::kOk;
     }, {}},
    {"Sig_SensRrepRxl", "l", Scope::kBand, +[](C &c, const Args &a) { return c.tester.read_rx_level(*c.band, a.long_out(0)); },
     {"rxlev"}},
    {"Sig_SensMssImei", "tttt", Scope::kBand, +[](C &c, const Args &a) { return c.tester.read_imei(*c.band, a); },
     {"imei"}},
    {"Sig_ReadPow", "ddlddld", Scope::kBand, +[](C &c, const Args &a) { return c.tester.read_power(*c.band, a); },
     {"power"}},
    {"NSig_ReadMod", "Lddddd", Scope::kBand, +[](C &c, const Args &a) { return c.tester.read_modulation(*c.band, a); },
     {nullptr, "peak", "rms", "freq"}},
};

}  // namespace

// Looks a name up with or without its driver prefix and returns null when no row matches. The
// result points into the static table, so it stays valid and is not the caller's to free.
const Operation *find_operation(std::string_view name) {
  // Each prefix is removed at most once and in this order: "RSCMU_GSM_Sig_Inp" becomes "Sig_Inp",
  // whereas "GSM_RSCMU_Sig_Inp" keeps its "RSCMU_" and is not found. The "GSM_" inside
  // "Init_GSM_Sig" is untouched because only the start of the name is compared.
  for (std::string_view prefix : {"RSCMU_", "GSM_"}) {
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  }
  // The comparison is exact, including case, and the first match wins, so a second row with the
  // same name would never be reached.
  for (const Operation &op : kOperations) {
    if (name == op.name) return &op;
  }
  return nullptr;
}

}  // namespace sim
