#include "updater/run_state.h"
