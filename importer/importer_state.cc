#include "importer/importer_state.h"
