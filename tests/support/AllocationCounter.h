#pragma once
// A binary that calls this counts every call of the global operator new (the counting
// operator new comes with it).
long AllocationCount();
