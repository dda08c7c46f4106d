/* The SDK headers are C headers: this file compiles them as C, with the
 * same layout checks as in C++. */
#include "sdvr_sdk.h"
#include "sdvr_sim.h"

/* Referenced from a C++ test so that the file is linked and its layout
 * facts are compared with the C++ view. */
size_t sdvr_c_encoder_params_size(void);
size_t sdvr_c_encoder_params_size(void) { return sizeof(EncoderParams); }
size_t sdvr_c_signal_record_size(void);
size_t sdvr_c_signal_record_size(void) { return sizeof(SignalRecord); }
