#pragma once

// A small wave-digital-filter layer: voltage waves a = v + R i (towards an element) and
// b = v - R i (back from it), reactive elements discretised with the bilinear transform.
// Circuits are composed by value as templates, so a sample costs no virtual call; after an
// element value changes, the root's updateImpedances() re-adapts the tree.

namespace vx::dsp::wdf
{
struct Resistor
{
    void setResistance (double ohms) noexcept { resistance = ohms; }
    double getResistance() const noexcept { return resistance; }

    double impedance() const noexcept { return resistance; }
    void updateImpedance() noexcept {}
    void prepare (double) noexcept {}
    void reset() noexcept { a = b = 0.0; }

    double reflected() noexcept { return b = 0.0; } // adapted: a matched resistor reflects nothing
    void incident (double wave) noexcept { a = wave; }
    double voltage() const noexcept { return 0.5 * (a + b); }

    double resistance = 1.0;
    double a = 0.0, b = 0.0;
};

/** Bilinear capacitor: port resistance T / 2C, reflects the previous incident wave. */
struct Capacitor
{
    explicit Capacitor (double farads = 1.0e-6) noexcept : capacitance (farads) {}

    void setCapacitance (double farads) noexcept
    {
        capacitance = farads;
        resistance = 1.0 / (2.0 * sampleRate * capacitance);
    }
    double getCapacitance() const noexcept { return capacitance; }

    void prepare (double rate) noexcept
    {
        sampleRate = rate;
        setCapacitance (capacitance);
        reset();
    }
    void reset() noexcept { a = b = state = 0.0; }

    double impedance() const noexcept { return resistance; }
    void updateImpedance() noexcept {}

    double reflected() noexcept { return b = state; }
    void incident (double wave) noexcept { a = state = wave; }
    double voltage() const noexcept { return 0.5 * (a + b); }

    double capacitance;
    double sampleRate = 48000.0;
    double resistance = 1.0 / (2.0 * 48000.0 * 1.0e-6);
    double a = 0.0, b = 0.0, state = 0.0;
};

/** Bilinear inductor: port resistance 2L / T, reflects the negated previous incident wave. */
struct Inductor
{
    explicit Inductor (double henries = 1.0) noexcept : inductance (henries) {}

    void setInductance (double henries) noexcept
    {
        inductance = henries;
        resistance = 2.0 * sampleRate * inductance;
    }
    double getInductance() const noexcept { return inductance; }

    void prepare (double rate) noexcept
    {
        sampleRate = rate;
        setInductance (inductance);
        reset();
    }
    void reset() noexcept { a = b = state = 0.0; }

    double impedance() const noexcept { return resistance; }
    void updateImpedance() noexcept {}

    double reflected() noexcept { return b = -state; }
    void incident (double wave) noexcept { a = state = wave; }
    double voltage() const noexcept { return 0.5 * (a + b); }

    double inductance;
    double sampleRate = 48000.0;
    double resistance = 2.0 * 48000.0;
    double a = 0.0, b = 0.0, state = 0.0;
};

/** Three-port series adaptor, adapted at its parent port (R = R1 + R2). */
template <typename Port1, typename Port2>
struct SeriesAdaptor
{
    void prepare (double rate) noexcept
    {
        port1.prepare (rate);
        port2.prepare (rate);
        updateImpedance();
        a = b = 0.0;
    }
    void reset() noexcept
    {
        port1.reset();
        port2.reset();
        a = b = b1 = b2 = 0.0;
    }

    void updateImpedance() noexcept
    {
        port1.updateImpedance();
        port2.updateImpedance();
        resistance = port1.impedance() + port2.impedance();
        reflect1 = port1.impedance() / resistance;
        reflect2 = port2.impedance() / resistance;
    }
    double impedance() const noexcept { return resistance; }

    double reflected() noexcept
    {
        b1 = port1.reflected();
        b2 = port2.reflected();
        return b = -(b1 + b2);
    }

    void incident (double wave) noexcept
    {
        a = wave;
        const double sum = wave + b1 + b2;
        port1.incident (b1 - reflect1 * sum);
        port2.incident (b2 - reflect2 * sum);
    }
    double voltage() const noexcept { return 0.5 * (a + b); }

    Port1 port1;
    Port2 port2;
    double resistance = 1.0, reflect1 = 0.5, reflect2 = 0.5;
    double a = 0.0, b = 0.0, b1 = 0.0, b2 = 0.0;
};

/** Swaps the polarity of the port below it. */
template <typename Port>
struct PolarityInverter
{
    void prepare (double rate) noexcept { port.prepare (rate); }
    void reset() noexcept
    {
        port.reset();
        a = b = 0.0;
    }
    void updateImpedance() noexcept { port.updateImpedance(); }
    double impedance() const noexcept { return port.impedance(); }

    double reflected() noexcept { return b = -port.reflected(); }
    void incident (double wave) noexcept
    {
        a = wave;
        port.incident (-wave);
    }
    double voltage() const noexcept { return 0.5 * (a + b); }

    Port port;
    double a = 0.0, b = 0.0;
};

/** Root of a circuit: holds its port at the source voltage whatever its impedance. */
template <typename Port>
struct IdealVoltageSource
{
    void prepare (double rate) noexcept
    {
        port.prepare (rate);
        updateImpedances();
    }
    void reset() noexcept { port.reset(); }
    void updateImpedances() noexcept { port.updateImpedance(); }

    /** One sample: the tree reflects up, the source answers b = 2 Vs - a, the tree scatters down. */
    void process (double sourceVoltage) noexcept
    {
        const double a = port.reflected();
        port.incident (2.0 * sourceVoltage - a);
    }

    Port port;
};
} // namespace vx::dsp::wdf
