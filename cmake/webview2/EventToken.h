/* The WebView2 header names this file with capitals; MinGW ships it in lower case. */
#pragma once
#include <eventtoken.h>
