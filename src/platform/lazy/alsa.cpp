// ALSA: sound output.
#include "platform/lazy_library.h"

#include <alsa/asoundlib.h>

// Defines the program's ALSA calls as forwarders that look up their symbols in alsa_library. The
// number is the argument count of the library's declaration and picks the parameter and argument
// lists, so a wrong one does not compile. The two sizeof functions are needed although no sound
// passes through them: the alloca macros of the ALSA headers call them to size the parameter
// blocks.
LAZY_FUNCTION(alsa_library, snd_lib_error_set_handler, 1)
LAZY_FUNCTION(alsa_library, snd_pcm_close, 1)
LAZY_FUNCTION(alsa_library, snd_pcm_delay, 2)
LAZY_FUNCTION(alsa_library, snd_pcm_drop, 1)
LAZY_FUNCTION(alsa_library, snd_pcm_hw_params_any, 2)
LAZY_FUNCTION(alsa_library, snd_pcm_hw_params_copy, 2)
LAZY_FUNCTION(alsa_library, snd_pcm_hw_params_set_access, 3)
LAZY_FUNCTION(alsa_library, snd_pcm_hw_params_set_channels, 3)
LAZY_FUNCTION(alsa_library, snd_pcm_hw_params_set_format, 3)
LAZY_FUNCTION(alsa_library, snd_pcm_hw_params_sizeof, 0)
LAZY_FUNCTION(alsa_library, snd_pcm_hw_params_test_rate, 4)
LAZY_FUNCTION(alsa_library, snd_pcm_open, 4)
LAZY_FUNCTION(alsa_library, snd_pcm_poll_descriptors, 3)
LAZY_FUNCTION(alsa_library, snd_pcm_poll_descriptors_count, 1)
LAZY_FUNCTION(alsa_library, snd_pcm_prepare, 1)
LAZY_FUNCTION(alsa_library, snd_pcm_recover, 3)
LAZY_FUNCTION(alsa_library, snd_pcm_set_params, 7)
LAZY_FUNCTION(alsa_library, snd_pcm_start, 1)
LAZY_FUNCTION(alsa_library, snd_pcm_state, 1)
LAZY_FUNCTION(alsa_library, snd_pcm_sw_params, 2)
LAZY_FUNCTION(alsa_library, snd_pcm_sw_params_current, 2)
LAZY_FUNCTION(alsa_library, snd_pcm_sw_params_set_start_threshold, 3)
LAZY_FUNCTION(alsa_library, snd_pcm_sw_params_sizeof, 0)
LAZY_FUNCTION(alsa_library, snd_pcm_writei, 3)
