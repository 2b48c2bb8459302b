/* The public header compiles as plain C (C99 and C89, pedantic), its types
 * have the widths the ABI promises, and every name it defines is a constant a
 * C host can use in a static initialiser. */
#include <korvane/korvane.h>

typedef char kv_ulong_is_32_bits[sizeof(KvULong) == 4 ? 1 : -1];
typedef char kv_long_is_32_bits[sizeof(KvLong) == 4 ? 1 : -1];
typedef char kv_int_is_32_bits[sizeof(KvInt) == 4 ? 1 : -1];
typedef char kv_long_is_signed[(KvLong)-1 < 0 ? 1 : -1];

/* The integer names are integer constant expressions with their documented values. */
typedef char kv_states_are_numbered[KV_STATE_OFF == 0 && KV_STATE_ON == 1 && KV_STATE_SYNCHRONISED == 2 &&
                                    KV_STATE_CALL_ESTABLISHED == 3 && KV_STATE_4 == 4 && KV_STATE_5 == 5 &&
                                    KV_STATE_CALL_SETTING_UP == 6 ? 1 : -1];
typedef char kv_no_rx_level_is_the_lowest_long[KV_NO_RX_LEVEL < -2147483647 ? 1 : -1];
typedef char kv_result_codes[KV_OK == 0 && KV_SYNCHRONISED == 1 && KV_NOT_SYNCHRONISED == -1 &&
                             KV_NO_RESTART == 1 && KV_SETUP_NOT_STARTED == -1 && KV_SETUP_FAILED == -2 &&
                             KV_MODULATION_MISSING == -1 && KV_RATIO_NO_CALL == -1 &&
                             KV_RATIO_MISSING == -2 && KV_RX_LEVEL_MISSING == -200 ? 1 : -1];

const KvLong korvane_header_check_states[] = {KV_STATE_OFF, KV_STATE_ON, KV_STATE_SYNCHRONISED,
                                              KV_STATE_CALL_ESTABLISHED, KV_STATE_4, KV_STATE_5,
                                              KV_STATE_CALL_SETTING_UP};
const KvLong korvane_header_check_codes[] = {KV_OK, KV_SYNCHRONISED, KV_NOT_SYNCHRONISED, KV_NO_RESTART,
                                             KV_SETUP_NOT_STARTED, KV_SETUP_FAILED, KV_MODULATION_MISSING,
                                             KV_RATIO_NO_CALL, KV_RATIO_MISSING, KV_NO_RX_LEVEL,
                                             KV_RX_LEVEL_MISSING};
const double korvane_header_check_reals[] = {KV_NO_RESULT, KV_POWER_MISSING, KV_RATIO_INVALID};

/* Taking the address of every family's representative checks the prototypes
 * are declarations C accepts. */
void (*const korvane_header_check_init)(KvULong, KvULong *, KvULong *, KvULong *, KvULong *) = InitGSM;
void (*const korvane_header_check_format)(char *, KvInt) = FormatString;
KvLong (*const korvane_header_check_fer)(KvULong, KvLong *, KvLong, double *, double *, double *,
                                         double *) = ReadFERGSM;
