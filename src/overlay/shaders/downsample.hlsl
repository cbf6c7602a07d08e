// Resamples the captured frame to the internal render size (bilinear, at pixel centres) and
// makes it opaque. Runs on the D3D11 device; one thread per output pixel.
Texture2D<float4> SrcTex : register(t0);
SamplerState LinearClamp : register(s0);
RWTexture2D<unorm float4> DstTex : register(u0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint w, h;
    DstTex.GetDimensions(w, h);
    if (id.x >= w || id.y >= h)
        return;
    float2 uv = (float2(id.xy) + 0.5) / float2(w, h);
    float4 c = SrcTex.SampleLevel(LinearClamp, uv, 0);
    DstTex[id.xy] = float4(c.rgb, 1.0);
}
