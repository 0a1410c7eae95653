// The installer's one application object.
#include "app/Vantor.h"

CVantorApp theApp;
