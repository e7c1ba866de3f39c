// The lower library of the layering check's own test: it calls upward.
int layerAbove();
int layerBelow() { return layerAbove() + 1; }
