/* The public header compiles as plain C (C99, pedantic), and its types have the
 * widths the ABI promises. */
#include <korvane/korvane.h>

typedef char kv_ulong_is_32_bits[sizeof(KvULong) == 4 ? 1 : -1];
typedef char kv_long_is_32_bits[sizeof(KvLong) == 4 ? 1 : -1];
typedef char kv_int_is_32_bits[sizeof(KvInt) == 4 ? 1 : -1];
typedef char kv_long_is_signed[(KvLong)-1 < 0 ? 1 : -1];

/* Taking the address of every family's representative checks the prototypes
 * are declarations C accepts. */
void (*const korvane_header_check_init)(KvULong, KvULong *, KvULong *, KvULong *, KvULong *) = InitGSM;
void (*const korvane_header_check_format)(char *, KvInt) = FormatString;
KvLong (*const korvane_header_check_fer)(KvULong, KvLong *, KvLong, double *, double *, double *,
                                         double *) = ReadFERGSM;
