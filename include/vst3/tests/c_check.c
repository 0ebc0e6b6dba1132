/* Compiled as C11: the interface headers must stay plain C. */
#include "include/vst3/base.h"
#include "include/vst3/factory.h"
#include "include/vst3/component.h"
#include "include/vst3/audio_processor.h"
#include "include/vst3/edit_controller.h"
#include "include/vst3/events.h"
#include "include/vst3/stream.h"
#include "include/vst3/view.h"

int vst3_c_check_iid(const char* iid) { return vst3_iid_equal(iid, IID_IComponent); }
