/*
 * Defines the one settings record and the one shared result list.
 */
#include "shared/brevant_header.h"

Tbrevant_setting brevant_setting;
TResultList ResultList;
