#include "export/convert.h"
