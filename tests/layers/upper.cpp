// The upper library of the layering check's own test.
int layerBelow();
int layerAbove() { return 1; }
int layerUser() { return layerBelow(); }
