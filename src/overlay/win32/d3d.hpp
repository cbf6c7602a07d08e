#pragma once
// The Direct3D, DXGI and DirectComposition headers, in the one configuration the engine uses.
//
// The graphics runtimes are built with the Microsoft compiler, which returns structures from
// member functions through a hidden pointer; MinGW's headers call those methods that way only
// when asked to.
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
#include <windows.h>
// windows.h first: the others rely on its types.
#include <d3d11_4.h>
#include <d3d12.h>
#include <dcomp.h>
#include <dxgi1_6.h>
