#pragma once
// This test binary counts every call of the global operator new.
long AllocationCount();
